<?xml version="1.0" encoding="UTF-8"?>
<Preset name="No State" product_name="Hollowtap" product_version="0.20">
  <asset/>
</Preset>
