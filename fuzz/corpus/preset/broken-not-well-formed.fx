<?xml version="1.0" encoding="UTF-8"?>
<Preset name="x" product_name=Hollowtap state="00 01"><asset/></Preset>
