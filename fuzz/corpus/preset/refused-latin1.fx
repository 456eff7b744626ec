<?xml version="1.0" encoding="ISO-8859-1"?>

<Preset comments="Café" name="Tiny" product_name="Hollowtap" product_version="0.20" state="00 01">
  <asset id="1" url="https://example.invalid/a.wav"/>
</Preset>
