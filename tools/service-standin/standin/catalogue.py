"""What the stand-in sells and shows: preset packs, presets, clips, the audio pack, producers,
news, versions and the seed accounts. Everything here is fixed data; what changes while the
stand-in runs (balances, purchases, uploads) lives in store.py."""

import os
import re
import urllib.parse
import xml.etree.ElementTree as ET

from . import media, statetree

PRODUCT = "Hollowtap"
AUDIO_PRODUCT = "Tamberlyn"
PRODUCT_VERSION = "0.20"
MEDIA = "API/Media/1/"
LEGACY_MEDIA = "API/Media/5462/"

SEED_PASSWORD = "secret"
GOOGLE_CODE = "standin-google-code"

SEED_USERS = [
    {"id": 1, "email": "test@example.org", "user_name": "tester", "name": "Test User",
     "headline": "Listens in stairwells", "url": "https://example.org/tester", "balance": 100.0},
    {"id": 2, "email": "poor@example.org", "user_name": "poor", "name": "Poor User",
     "headline": "", "url": "", "balance": 0.0},
    {"id": 3, "email": "partner@example.org", "user_name": "partner", "name": "Partner User",
     "headline": "Signs in through a partner", "url": "", "balance": 20.0, "hub_id": "hub-3003"},
]

PRODUCERS = {
    901: {"id": 901, "name": "Marrowlake Sound Team", "label_name": "Marrowlake Software",
          "headline": "Rooms recorded and modelled in house", "url": "https://example.org/sound-team"},
    902: {"id": 902, "name": "Oriel Fieldworks", "label_name": "Oriel Fieldworks",
          "headline": "Field recordings from wet places", "url": "https://example.org/oriel"},
}

# The four factory presets, in the order the product lists them; their files are the templates
# every other served preset is copied from.
FACTORY_PRESETS = ["Brickyard Underpass", "Cellar Vault", "Glass Atrium", "Timber Loft"]

# (pack id, pack name, pack price, preset price, first preset id, first clip id, preset names)
PRESET_PACKS = [
    (1, "Core", 0.0, 0.0, 101, 7101, FACTORY_PRESETS),
    (2, "Urban Spaces", 2.5, 1.0, 201, 7201, ["Subway Platform", "Parking Deck", "Stairwell", "Tunnel Walk"]),
    (3, "Stone Chapels", 4.0, 1.0, 301, 7301,
     ["Nave", "Crypt", "Cloister", "Apse", "Bell Tower", "Transept", "Vestry", "Chancel"]),
    (4, "Small Rooms", 0.0, 0.0, 401, 7401,
     ["Closet", "Bathroom Tile", "Study", "Pantry", "Booth", "Hallway", "Attic", "Garage"]),
]

AUDIO_PACK = {"id": 501, "name": "Field Kit", "price": 1.5, "producer_id": 902}

# (clip id, title, file name, price, bpm, type, genre)
FIELD_KIT_CLIPS = [
    (8001, "Rain On Tin", "Rain On Tin.wav", 0.5, 90, "Loop", "Ambient"),
    (8002, "Creek Stones", "Creek Stones.wav", 0.5, 0, "Texture", "Ambient"),
    (8003, "Night Crickets", "Night Crickets.wav", 0.5, 0, "Texture", "Nature"),
    (8004, "Rain Bank", "Rain Bank_sample.flac", 0.5, 0, "Sample Bank", "Ambient"),
    (8005, "Room Tone", "Room Tone.wav", 0.0, 0, "Texture", "Ambient"),
]

NEWS = [
    {"headline": "Stone Chapels is out", "body": "Eight sacred spaces, from crypt to bell tower.",
     "action": "view", "action_url": "https://example.org/packs/stone-chapels", "image": 1},
    {"headline": "Free extras", "body": "Two more rooms, installed with one click.",
     "action": "Install", "action_url": "{base}" + MEDIA + "Installers/hollowtap-extras.zip", "image": 2},
    {"headline": "Field Kit", "body": "Rain, creeks and crickets for your convolver.",
     "action": "", "action_url": "", "image": 3},
]

# "Hollowtap-Extras.ZIP" is the good archive under a name whose extension is not lower case.
INSTALLERS = ("hollowtap-extras.zip", "hostile.zip", "truncated.zip", "Hollowtap-Extras.ZIP")


def quote(text):
    return urllib.parse.quote(text, safe="")


class Catalogue:
    """The fixed catalogue with links for one base address ("http://127.0.0.1:<port>/")."""

    def __init__(self, base, content_dir=None):
        self.base = base
        self.templates = _load_templates(content_dir)
        self.responses_dir = os.path.join(content_dir, "responses") if content_dir else None
        self.packs = {}     # id -> pack record (preset packs and the audio pack)
        self.presets = {}   # id -> preset record
        self.clips = {}     # id -> clip record
        self.files = {}     # served path below the root -> (kind, argument)
        self._build()

    # -- links -------------------------------------------------------------------------------
    def media_link(self, relative, legacy=False):
        return self.base + (LEGACY_MEDIA if legacy else MEDIA) + relative

    def _serve(self, relative, kind, argument):
        """relative: the unescaped path below the media root, as requests arrive decoded."""
        self.files[MEDIA + relative] = (kind, argument)
        self.files[LEGACY_MEDIA + relative] = (kind, argument)

    # -- building ----------------------------------------------------------------------------
    def _build(self):
        for index, (pack_id, pack_name, pack_price, preset_price, first_preset, first_clip, names) in enumerate(PRESET_PACKS):
            self.packs[pack_id] = {
                "id": pack_id, "name": pack_name, "pack_name": pack_name, "plugin": PRODUCT,
                "price": pack_price, "preset_count": len(names), "presets": list(names),
                "description": "%d rooms for %s" % (len(names), PRODUCT),
                "image_link": self.media_link("Packs/%d.png" % pack_id),
                "artwork_link": self.media_link("Packs/%d.png" % pack_id),
                "kind": "presets",
            }
            self._serve("Packs/%d.png" % pack_id, "png", pack_id)
            for offset, name in enumerate(names):
                preset_id, clip_id = first_preset + offset, first_clip + offset
                template = FACTORY_PRESETS[offset % len(FACTORY_PRESETS)]
                clip_file = "Hollowtap/%s.wav" % name
                self.clips[clip_id] = {
                    "id": clip_id, "title": name, "name": name, "pack": pack_name, "pack_id": pack_id,
                    "plugin": PRODUCT, "producer": PRODUCERS[901]["name"], "producer_id": 901,
                    "price": preset_price, "bpm": 0, "type": "Impulse Response", "genre": "Space",
                    "file_name": name + ".wav", "_file": clip_file,
                    "_source": ("response", name) if pack_name == "Core" else ("noise", clip_id),
                }
                self.presets[preset_id] = {
                    "id": preset_id, "name": name, "preset_name": name, "pack": pack_name, "pack_id": pack_id,
                    "product_name": PRODUCT, "product_version": PRODUCT_VERSION, "price": preset_price,
                    "asset_id": clip_id, "producer": PRODUCERS[901]["name"], "producer_id": 901,
                    "tags": "reverb room %s" % pack_name.lower(), "comments": "A %s space." % pack_name.lower(),
                    "_template": template,
                }
                self._serve(clip_file, "clip", clip_id)
                self._serve("Presets/%s/%s/%s.fx" % (PRODUCT, pack_name, name), "preset", preset_id)

        pack = dict(AUDIO_PACK)
        producer = PRODUCERS[pack["producer_id"]]
        pack.update({"pack_name": pack["name"], "plugin": AUDIO_PRODUCT, "producer": producer["name"],
                     "preset_count": len(FIELD_KIT_CLIPS), "clips": [c[1] for c in FIELD_KIT_CLIPS],
                     "description": "Outdoor recordings", "kind": "clips",
                     "image_link": self.media_link("Packs/%d.png" % pack["id"]),
                     "artwork_link": self.media_link("Packs/%d.png" % pack["id"])})
        self.packs[pack["id"]] = pack
        self._serve("Packs/%d.png" % pack["id"], "png", pack["id"])
        for clip_id, title, file_name, price, bpm, kind, genre in FIELD_KIT_CLIPS:
            clip_file = "%s/%s/%s" % (AUDIO_PRODUCT, pack["name"], file_name)
            self.clips[clip_id] = {
                "id": clip_id, "title": title, "name": title, "pack": pack["name"], "pack_id": pack["id"],
                "plugin": AUDIO_PRODUCT, "producer": producer["name"], "producer_id": producer["id"],
                "price": price, "bpm": bpm, "type": kind, "genre": genre, "file_name": file_name,
                "_file": clip_file, "_legacy": True,
                "_source": ("flac" if file_name.endswith(".flac") else "noise", clip_id),
            }
            self._serve(clip_file, "clip", clip_id)

        for clip_id in self.clips:
            self._serve("Previews/%d_preview.wav" % clip_id, "preview", clip_id)
            self._serve("Thumbs/%d.png" % clip_id, "png", clip_id)
        for user in SEED_USERS:
            self._serve("Users/%d.png" % user["id"], "png", 1000 + user["id"])
        for producer_id in PRODUCERS:
            self._serve("Producers/%d.png" % producer_id, "png", producer_id)
        for item in range(1, len(NEWS) + 1):
            self._serve("News/%d.png" % item, "png", 2000 + item)
        self._serve("Marketing/ad.png", "png", 3000)
        for name in INSTALLERS:
            self._serve("Installers/" + name, "installer", name)

    # -- descriptions as replies carry them ----------------------------------------------------
    def clip_link(self, clip):
        return self.media_link(quote_path(clip["_file"]), legacy=clip.get("_legacy", False))

    def preset_file_link(self, preset):
        return self.media_link(quote_path("Presets/%s/%s/%s.fx" % (PRODUCT, preset["pack"], preset["name"])))

    def public(self, record):
        return {k: v for k, v in record.items() if not k.startswith("_") and k != "kind"}

    def news(self):
        items = []
        for item in NEWS:
            entry = {k: v for k, v in item.items() if k != "image"}
            entry["action_url"] = entry["action_url"].replace("{base}", self.base)
            entry["news_image"] = self.media_link("News/%d.png" % item["image"])
            items.append(entry)
        return items

    def versions(self):
        return [{"product": PRODUCT, "version": "0.21", "OS": "OSX",
                 "download": self.media_link("Installers/hollowtap-extras.zip")}]

    def advertisement(self):
        return {"headline": "Stone Chapels", "link": "https://example.org/packs/stone-chapels",
                "image_url": self.media_link("Marketing/ad.png")}

    # -- files ---------------------------------------------------------------------------------
    def clip_bytes(self, clip):
        kind, argument = clip["_source"]
        if kind == "response" and self.responses_dir:
            path = os.path.join(self.responses_dir, argument + ".wav")
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        samples = media.decaying_noise(clip["id"])
        return media.flac_bytes(samples) if kind == "flac" else media.wav_bytes(samples)

    def preview_bytes(self, clip):
        return media.wav_bytes(media.decaying_noise(clip["id"], seconds=0.2))

    def preset_document(self, preset):
        """The preset's `.fx` file: its template with the name, pack and impulse-response asset
        rewritten, or None when the template is not available."""
        template = self.templates.get(preset["_template"])
        if template is None:
            return None
        root = ET.fromstring(template)
        for key in ("name", "preset_name"):
            root.set(key, preset["name"])
        root.set("pack", preset["pack"])
        try:
            state = bytes.fromhex(root.get("state", ""))
            renamed = statetree.with_root_string(state, "loaded_preset", preset["name"])
            root.set("state", " ".join("%02x" % b for b in renamed))
        except (ValueError, IndexError):
            pass  # a state this cannot read is served as it is
        asset = root.find("asset")
        if asset is None:
            asset = ET.SubElement(root, "asset")
        clip = self.clips[preset["asset_id"]]
        for key in ("preview_link", "audio_link"):
            asset.attrib.pop(key, None)
        asset.set("id", str(clip["id"]))
        asset.set("name", clip["title"])
        asset.set("download_link", self.clip_link(clip))
        return ('<?xml version="1.0" encoding="UTF-8"?>\r\n' + ET.tostring(root, encoding="unicode") + "\r\n").encode("utf-8")

    def installer_bytes(self, name):
        documents = []
        for index, extra in enumerate(["Lantern Room", "Boathouse"]):
            preset = dict(self.presets[101 + index], name=extra, pack="Standin Extras")
            document = self.preset_document(preset)
            if document is not None:
                documents.append(("Standin Extras", extra, document))
        if name == "hostile.zip":
            return media.hostile_installer()
        if name == "truncated.zip":
            return media.truncated_installer(documents)
        return media.good_installer(documents)


def quote_path(relative):
    return "/".join(quote(part) for part in relative.split("/"))


def _load_templates(content_dir):
    """The factory `.fx` files that `hollowtap-ir-generator presets <content>/presets` wrote."""
    templates = {}
    if not content_dir:
        return templates
    folder = os.path.join(content_dir, "presets", PRODUCT, "Core")
    for name in FACTORY_PRESETS:
        path = os.path.join(folder, name + ".fx")
        if os.path.isfile(path):
            with open(path, "r", encoding="utf-8") as f:
                text = f.read()
            # ElementTree refuses a declaration inside a str; the document is what matters.
            templates[name] = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)
    return templates
