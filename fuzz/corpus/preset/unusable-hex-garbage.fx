<?xml version="1.0" encoding="UTF-8"?>
<Preset name="Hex Garbage" product_name="Hollowtap" state="zz qq xy">
  <asset/>
</Preset>
