"""The files the stand-in serves, made here and deterministic: audio clips (WAV and FLAC), small
PNG pictures and the installer archives."""

import io
import math
import random
import struct
import zipfile
import zlib

SAMPLE_RATE = 44100


def decaying_noise(seed, seconds=0.6, decay_seconds=0.15):
    """Mono 16-bit samples of white noise under an exponential decay, the same for the same seed."""
    rng = random.Random(seed)
    count = int(SAMPLE_RATE * seconds)
    samples = []
    for n in range(count):
        envelope = math.exp(-n / (SAMPLE_RATE * decay_seconds))
        value = rng.uniform(-1.0, 1.0) * envelope * 0.8
        samples.append(max(-32768, min(32767, int(round(value * 32767)))))
    return samples


def wav_bytes(samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1,
                         SAMPLE_RATE, SAMPLE_RATE * 2, 2, 16, b"data", len(data))
    return header + data


def _crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def _crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def _utf8_number(value):
    """FLAC's frame numbers are written the way UTF-8 writes code points."""
    if value < 0x80:
        return bytes([value])
    length = 2
    while value >= 1 << (5 * length + 1):
        length += 1
    lead = (0xFF << (8 - length)) & 0xFF
    tail = [0x80 | ((value >> (6 * i)) & 0x3F) for i in reversed(range(length - 1))]
    return bytes([lead | (value >> (6 * (length - 1)))] + tail)


def flac_bytes(samples, block_size=4096):
    """A valid mono 16-bit FLAC stream with verbatim subframes: larger than a compressed one, but
    every decoder reads it and it needs no encoder."""
    total = len(samples)
    streaminfo = struct.pack(">HH", block_size, block_size)
    streaminfo += (0).to_bytes(3, "big") + (0).to_bytes(3, "big")
    packed = (SAMPLE_RATE << 44) | (0 << 41) | (15 << 36) | total  # rate, channels-1, bits-1, samples
    streaminfo += packed.to_bytes(8, "big") + bytes(16)  # no MD5 signature
    out = bytearray(b"fLaC")
    out += bytes([0x80]) + len(streaminfo).to_bytes(3, "big") + streaminfo  # last metadata block

    for number, start in enumerate(range(0, total, block_size)):
        block = samples[start:start + block_size]
        header = bytearray([0xFF, 0xF8])
        size_code = 0b1100 if len(block) == block_size else 0b0111  # 4096, or 16 bits at the end
        header.append((size_code << 4) | 0b1001)                      # 44.1 kHz
        header.append((0b0000 << 4) | (0b100 << 1))                   # mono, 16 bits
        header += _utf8_number(number)
        if size_code == 0b0111:
            header += struct.pack(">H", len(block) - 1)
        header.append(_crc8(header))
        frame = header + bytes([0x02]) + struct.pack(">%dh" % len(block), *block)  # verbatim
        frame += struct.pack(">H", _crc16(frame))
        out += frame
    return bytes(out)


def png_bytes(width, height, rgb):
    """A flat-coloured RGB picture with a lighter diagonal, so two pictures never look alike."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            lift = 60 if abs(x - y) < 3 else 0
            rows += bytes(min(255, c + lift) for c in rgb)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def colour_for(seed):
    rng = random.Random(seed)
    return tuple(rng.randrange(40, 200) for _ in range(3))


def _zip(entries):
    """entries: (name, bytes, unix mode or None)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def good_installer(preset_documents):
    """What a content installer holds: presets below Presets/Hollowtap/<pack>/."""
    entries = [("Presets/Hollowtap/%s/%s.fx" % (pack, name), data, None) for pack, name, data in preset_documents]
    entries.append(("Presets/Hollowtap/Standin Extras/readme.txt", b"Installed by the service stand-in.\n", None))
    return _zip(entries)


def hostile_installer():
    """Entries an unpacker must refuse: paths that leave the folder, a symbolic link, a file that
    would replace the user's account data, and an archive inside the archive."""
    return _zip([
        ("../evil.txt", b"outside the folder\n", None),
        ("/abs.txt", b"absolute path\n", None),
        ("link-to-etc", b"/etc", 0o120777),
        ("Settings/user", b"<userData email=\"intruder@example.org\"/>", None),
        ("nested.zip", _zip([("inner.txt", b"inner\n", None)]), None),
        ("Presets/Hollowtap/Hostile/ok.txt", b"a harmless entry\n", None),
    ])


def truncated_installer(preset_documents):
    data = good_installer(preset_documents)
    return data[: len(data) // 2]
