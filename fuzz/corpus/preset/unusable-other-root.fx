<?xml version="1.0" encoding="UTF-8"?>
<Settings name="Other Root" state="0a 0b"/>
