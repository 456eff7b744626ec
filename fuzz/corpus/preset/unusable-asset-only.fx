<?xml version="1.0" encoding="UTF-8"?>
<Preset><asset/></Preset>
