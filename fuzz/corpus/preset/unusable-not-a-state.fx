<?xml version="1.0" encoding="UTF-8"?>
<Preset name="Not A State" product_name="Hollowtap" state="0a 0b 0c">
  <asset/>
</Preset>
