<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Tiny" product_name="Hollowtap" product_v