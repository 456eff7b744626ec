"""A local stand-in of the maker's web service: the requests the product sends, answered from a
small catalogue of our own, over HTTP on the loopback address only."""
