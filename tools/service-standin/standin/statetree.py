"""Just enough of JUCE's binary value-tree stream (ValueTree::writeToStream) to rename the preset a
saved processor state says it came from: the root's "loaded_preset" property. The product reads
that name back when it applies a state and takes the named preset's metadata and asset, so a copy
of a preset must name itself there."""


def _read_compressed_int(data, pos):
    count = data[pos] & 0x7F
    value = int.from_bytes(data[pos + 1:pos + 1 + count], "little")
    if pos + 1 + count > len(data):
        raise ValueError("truncated number")
    return (-value if data[pos] & 0x80 else value), pos + 1 + count


def _write_compressed_int(value):
    magnitude = abs(value)
    body = magnitude.to_bytes((magnitude.bit_length() + 7) // 8, "little") if magnitude else b""
    return bytes([len(body) | (0x80 if value < 0 else 0)]) + body


def _read_name(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("utf-8"), end + 1


def string_var(text):
    """A var holding a string, as var::writeToStream writes it: size, marker 5, UTF-8, a null."""
    payload = b"\x05" + text.encode("utf-8") + b"\0"
    return _write_compressed_int(len(payload)) + payload


def with_root_string(state, name, text):
    """The state with the root's property `name` set to the string `text` (added when missing);
    every other byte stays as it was. Raises ValueError for a stream it cannot read."""
    root_type, pos = _read_name(state, 0)
    count, pos = _read_compressed_int(state, pos)
    properties = []
    for _ in range(count):
        key, pos = _read_name(state, pos)
        size, value_start = _read_compressed_int(state, pos)
        if size < 0 or value_start + size > len(state):
            raise ValueError("truncated property")
        properties.append((key, state[pos:value_start + size]))
        pos = value_start + size
    replaced = [(key, string_var(text) if key == name else raw) for key, raw in properties]
    if all(key != name for key, _ in properties):
        replaced.append((name, string_var(text)))
    out = bytearray(root_type.encode("utf-8") + b"\0" + _write_compressed_int(len(replaced)))
    for key, raw in replaced:
        out += key.encode("utf-8") + b"\0" + raw
    return bytes(out + state[pos:])
