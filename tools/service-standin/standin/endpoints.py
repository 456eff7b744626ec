"""The service's endpoints: one function per request path, each reading the form fields the
product sends and answering with the keys the product reads. Errors are 200 replies carrying
"error_message" (the profile picture upload says "errorMessage"); no reply carries a password, a
token, or where the stand-in keeps its files ("path", "file", "state")."""

import hashlib
import json
import math
import urllib.parse

from . import catalogue as cat
from . import media

FORBIDDEN_KEYS = {"path", "file", "state", "password", "token"}
UPLOAD_PRESET_SKIPPED = {"state", "owned", "path", "file", "id", "password", "token", "dirty"}


class Reply:
    def __init__(self, status=200, body=b"", content_type="application/json", headers=None):
        self.status, self.body, self.content_type = status, body, content_type
        self.headers = headers or {}


def json_reply(value):
    return Reply(200, json.dumps(value).encode("utf-8"))


def error(message, key="error_message"):
    return json_reply({key: message})


def not_found():
    return Reply(404, b"", "text/plain")


def file_reply(data, content_type):
    return not_found() if data is None else Reply(200, data, content_type)


class Request:
    def __init__(self, method, path, fields, files):
        self.method, self.path, self.pairs, self.files = method, path, fields, files
        self.fields = {}
        for name, value in fields:
            self.fields.setdefault(name, value)

    def get(self, name, default=""):
        return self.fields.get(name, default)

    def number(self, name, default=-1):
        try:
            return int(float(self.fields.get(name, "")))
        except (ValueError, OverflowError):
            return default

    def real(self, name, default=0.0):
        try:
            value = float(self.fields.get(name, ""))
            return value if math.isfinite(value) else default
        except ValueError:
            return default

    def file(self, field):
        for upload in self.files:
            if upload.field == field:
                return upload
        return None


class Service:
    """Answers one request: routes by path, reads the catalogue and the store."""

    def __init__(self, catalogue, store, page_size=20):
        self.cat, self.store, self.page_size = catalogue, store, max(1, page_size)
        self.routes = {
            "customer/login/": self.login, "customer/google_login/": self.google_login,
            "customer/register/": self.register, "registration/get_user_info/": self.user_info,
            "registration/set_user_info/": self.set_user_info,
            "registration/get_profile_image/": self.profile_image,
            "registration/upload_profile_image/": self.upload_profile_image,
            "producer/get_producer_info/": self.producer_info, "producer/get_producer_image/": self.producer_image,
            "presets/get_preset/": self.get_preset, "presets/get_presets/": self.get_presets,
            "presets/search_packs/": self.search_preset_packs, "presets/list_packs/": self.list_packs,
            "presets/get_pack/": self.get_pack, "presets/get_pack_image/": self.pack_image,
            "presets/download_preset/": self.download_preset, "presets/update/": self.update_preset,
            "presets/upload_preset/": self.upload_preset, "presets/add_preset_to_pack/": self.add_preset_to_pack,
            "presets/purchase/": self.purchase_preset, "presets/purchase_pack/": self.purchase_preset_pack,
            "presets/QF_asset_purchased/": self.not_supported, "audioclip/set_audio_owned/": self.not_supported,
            "presets/pack/update/": self.pack_image_upload, "clips/pack/update/": self.pack_image_upload,
            "audioclip/search_audio/": self.search_audio, "pack/search/": self.search_audio_packs,
            "clip/get_pack_info/": self.audio_pack_info, "clip/get_audio_info/": self.clip_info,
            "clip/purchase/": self.purchase_clip, "clip/purchase_pack/": self.purchase_audio_pack,
            "clip/upload_audio/": self.upload_audio, "clip/set_audio_thumbnail/": self.upload_thumb,
            "customer/get_purchases/": self.purchases,
            "updates/get_all_current_versions/": lambda r: json_reply(self.cat.versions()),
            "marketing/get_news/": lambda r: json_reply(self.cat.news()),
            "marketing/get_plugin_ad/": lambda r: json_reply(self.cat.advertisement()),
            "crashlogs/report_crash/": self.crash_report, "usage/start_session/": self.ping,
            "send_error_email/": self.error_mail,
            "o/oauth2/v2/auth": self.consent,
        }

    def handle(self, request):
        route = self.routes.get(request.path)
        with self.store.lock:  # one request at a time inside: the data are small, and resets come between
            if route is not None:
                return route(request)
            if request.method == "GET":
                return self.static_file(request.path)
            return not_found()

    # -- records as the caller sees them -------------------------------------------------------
    def all_presets(self):
        presets = dict(self.cat.presets)
        for record in self.store.state["presets"]:
            presets[record["id"]] = record
        return presets

    def all_clips(self):
        clips = dict(self.cat.clips)
        for record in self.store.state["clips"]:
            clips[record["id"]] = record
        return clips

    def preset_view(self, preset, user):
        view = self.cat.public(preset)
        owned = self.store.owns_preset(user, preset, self.cat.packs)
        view.update({"owned": owned, "dirty": False, "product_name": preset.get("product_name", cat.PRODUCT)})
        if preset.get("_blob") or preset.get("_template"):
            view["download_link"] = (self.upload_link("Presets", preset["id"], "fx") if preset.get("_blob")
                                     else self.cat.preset_file_link(preset))
        clip = self.all_clips().get(preset.get("asset_id"))
        if clip is not None:
            view["asset"] = self.clip_view(clip, user, owned_through_preset=owned)
        return strip(view)

    def clip_view(self, clip, user, owned_through_preset=False):
        view = self.cat.public(clip)
        owned = owned_through_preset or self.store.owns_clip(user, clip, self.cat.packs, self.all_presets())
        view["owned"] = owned
        view["length"] = 0.6
        view["preview_link"] = self.cat.media_link("Previews/%d_preview.wav" % clip["id"])
        thumb = self.store.state["thumbs"].get(str(clip["id"]))
        view["thumb_link"] = (self.upload_link("Thumbs", clip["id"], "png") if thumb
                              else self.cat.media_link("Thumbs/%d.png" % clip["id"]) if clip["id"] in self.cat.clips else "")
        if not view["thumb_link"]:
            del view["thumb_link"]
        if owned or (clip["price"] == 0 and clip.get("_owner") is None):
            view["download_link"] = (self.upload_link("Clips", clip["id"], "wav") if clip.get("_blob")
                                     else self.cat.clip_link(clip))
        return strip(view)

    def pack_view(self, pack, user):
        view = self.cat.public(pack)
        view["owned"] = self.store.owns_pack(user, pack)
        return strip(view)

    def user_view(self, user):
        view = {k: v for k, v in user.items() if k not in ("password", "profile_image")}
        view["userId"] = user["id"]
        view["label_name"] = user.get("label_name", user.get("name", ""))
        view["userHeadline"] = user.get("userHeadline", user.get("headline", ""))
        view["profile_image"] = (self.upload_link("Users", user["id"], "jpg")
                                 if str(user["id"]) in self.store.state["profile_images"]
                                 else self.cat.media_link("Users/%d.png" % user["id"]))
        return strip(view)

    def upload_link(self, kind, item_id, extension):
        return self.cat.media_link("Uploads/%s/%d.%s" % (kind, item_id, extension))

    def page(self, items, request):
        page = max(1, request.number("page", 1))
        pages = max(1, math.ceil(len(items) / self.page_size))
        start = (page - 1) * self.page_size
        return items[start:start + self.page_size], {"page": page, "pages": pages, "total": len(items)}

    # -- accounts ------------------------------------------------------------------------------
    def login(self, request):
        user = self.store.user_by_login(request.get("email"))
        if user is None or user["password"] != request.get("password"):
            return error("Invalid Credentials")
        return json_reply(self.user_view(user))

    def google_login(self, request):
        if request.get("code") != cat.GOOGLE_CODE or not request.get("redirect_uri").startswith("http://127.0.0.1:"):
            return error("Invalid Code")
        return json_reply(self.user_view(self.store.user_by_hub("hub-3003")))

    def consent(self, request):
        """The partner's consent page, agreed to at once: back to the loopback redirect address with
        the stand-in's code (or, for the client id "standin-deny", a refusal) and the caller's state."""
        redirect = request.get("redirect_uri")
        parsed = urllib.parse.urlsplit(redirect)
        if request.method != "GET" or parsed.scheme != "http" or parsed.hostname != "127.0.0.1" or not parsed.port \
                or not request.get("state"):
            return Reply(400, b"", "text/plain")
        if request.get("client_id") == "standin-deny":
            query = {"error": "access_denied", "state": request.get("state")}
        else:
            query = {"code": cat.GOOGLE_CODE, "state": request.get("state"), "scope": request.get("scope")}
        location = "http://127.0.0.1:%d/?%s" % (parsed.port, urllib.parse.urlencode(query))
        return Reply(302, b"", "text/plain", {"Location": location})

    def register(self, request):
        user, message = self.store.register(request.get("email").strip(), request.get("password"),
                                            request.get("user_name").strip())
        return error(message) if user is None else json_reply(self.user_view(user))

    def user_info(self, request):
        user = self.store.caller(request.fields)
        return error("Unknown User") if user is None else json_reply(self.user_view(user))

    def set_user_info(self, request):
        user = self.store.user_by_email(request.get("user_email"))
        if user is None:
            return error("Unknown User")
        self.store.update_profile(user, request.fields)
        return json_reply({"success": True})

    def profile_image(self, request):
        user = self.store.user_by_id(request.get("user_id"))
        if user is None:
            return not_found()
        blob = self.store.state["profile_images"].get(str(user["id"]))
        if blob:
            return file_reply(self.store.get_blob(blob), "image/jpeg")
        return Reply(200, media.png_bytes(48, 48, media.colour_for(1000 + user["id"])), "image/png")

    def upload_profile_image(self, request):
        user = self.store.user_by_email(request.get("user_email"))
        upload = request.file("profile_image")
        if user is None:
            return error("Unknown User", "errorMessage")
        if upload is None or not upload.data:
            return error("No Image", "errorMessage")
        self.store.set_mapping("profile_images", user["id"], self.store.put_blob(upload.data))
        return json_reply({"success": True, "profile_image": self.upload_link("Users", user["id"], "jpg")})

    def producer_info(self, request):
        producer = cat.PRODUCERS.get(request.number("id"))
        if producer is None:
            return error("Unknown Producer")
        view = dict(producer, profile_image=self.cat.media_link("Producers/%d.png" % producer["id"]))
        return json_reply(view)

    def producer_image(self, request):
        producer_id = request.number("id")
        if producer_id not in cat.PRODUCERS:
            return not_found()
        return Reply(200, media.png_bytes(48, 48, media.colour_for(producer_id)), "image/png")

    # -- presets and preset packs --------------------------------------------------------------
    def find_preset(self, request):
        presets = self.all_presets()
        if "preset_id" in request.fields:
            return presets.get(request.number("preset_id"))
        name, product = request.get("preset_name").lower(), request.get("product_name")
        for preset in presets.values():
            if preset["name"].lower() == name and preset.get("product_name", cat.PRODUCT) == product:
                return preset
        return None

    def get_preset(self, request):
        preset = self.find_preset(request)
        if preset is None:
            return error("Unknown Preset")
        return json_reply({"preset": self.preset_view(preset, self.store.caller(request.fields))})

    def get_presets(self, request):
        user = self.store.caller(request.fields)
        product = request.get("product_name", cat.PRODUCT)
        pack_id = request.number("pack_id")
        tokens = request.get("search").lower().split()
        owned_only = request.get("owned_only") == "1"
        matches = []
        for preset in self.all_presets().values():
            if product and preset.get("product_name", cat.PRODUCT) != product:
                continue
            if pack_id != -1 and preset.get("pack_id") != pack_id:
                continue
            text = " ".join(str(preset.get(k, "")) for k in ("name", "pack", "tags", "comments", "producer")).lower()
            if tokens and not any(t in text for t in tokens):
                continue
            if owned_only and not self.store.owns_preset(user, preset, self.cat.packs):
                continue
            matches.append(preset)
        shown, pagination = self.page(matches, request)
        return json_reply({"presets": [self.preset_view(p, user) for p in shown], "pagination": pagination})

    def pack_matches(self, kind, request):
        tokens = request.get("search").lower().split()
        product = request.get("product_name")
        packs = []
        for pack in self.cat.packs.values():
            if pack["kind"] != kind or (product and pack["plugin"] != product):
                continue
            text = " ".join(str(pack.get(k, "")) for k in ("name", "description", "producer")).lower()
            if not tokens or any(t in text for t in tokens):
                packs.append(pack)
        return packs

    def search_preset_packs(self, request):
        user = self.store.caller(request.fields)
        shown, pagination = self.page(self.pack_matches("presets", request), request)
        ids = {p["id"] for p in shown}
        presets = [self.preset_view(p, user) for p in self.all_presets().values() if p.get("pack_id") in ids]
        return json_reply({"packs": [self.pack_view(p, user) for p in shown], "presets": presets,
                           "pagination": pagination})

    def list_packs(self, request):
        product = request.get("product")
        user = self.store.caller(request.fields)
        return json_reply({"packs": [self.pack_view(p, user) for p in self.cat.packs.values() if p["plugin"] == product]})

    def find_pack(self, request, kind):
        if "id" in request.fields:
            pack = self.cat.packs.get(request.number("id"))
            return pack if pack is not None and pack["kind"] == kind else None
        # Pack names may come as the product writes them in folder names, with "_" for blanks.
        name = (request.get("pack_name") or request.get("name")).lower().replace("_", " ")
        product = request.get("product_name")
        for pack in self.cat.packs.values():
            if pack["kind"] == kind and pack["name"].lower() == name and (not product or product == pack["plugin"]):
                return pack
        return None

    def get_pack(self, request):
        pack = self.find_pack(request, "presets")
        return error("Unknown Pack") if pack is None else json_reply(self.pack_view(pack, self.store.caller(request.fields)))

    def pack_image(self, request):
        pack = self.cat.packs.get(request.number("id"))
        if pack is None:
            return not_found()
        blob = self.store.state["pack_images"].get(str(pack["id"]))
        if blob:
            return file_reply(self.store.get_blob(blob), "image/png")
        return Reply(200, media.png_bytes(64, 64, media.colour_for(pack["id"])), "image/png")

    def download_preset(self, request):
        preset = self.find_preset(request)
        return not_found() if preset is None else self.preset_file(preset)

    def preset_file(self, preset):
        if preset.get("_blob"):
            return file_reply(self.store.get_blob(preset["_blob"]), "text/xml")
        return file_reply(self.cat.preset_document(preset), "text/xml")

    def upload_preset(self, request):
        user = self.store.user_by_email(request.get("user_email"))
        upload = request.file("preset_file")
        if user is None:
            return error("Unknown User")
        if upload is None or not upload.data:
            return error("No Preset File")
        name = request.get("name") or request.get("preset_name")
        if not name:
            return error("No Preset Name")
        record = {k: v for k, v in request.fields.items() if k not in UPLOAD_PRESET_SKIPPED and k != "user_email"}
        record.update({"name": name, "preset_name": request.get("preset_name") or name,
                       "pack": request.get("pack") or "User", "pack_id": -1, "price": 0.0,
                       "product_name": request.get("product_name") or cat.PRODUCT,
                       "asset_id": request.number("asset_id"), "_owner": user["id"],
                       "_blob": self.store.put_blob(upload.data)})
        record = self.store.add_uploaded_preset(record)
        return json_reply({"preset": self.preset_view(record, user)})

    def update_preset(self, request):
        user = self.store.caller(request.fields)
        preset = self.all_presets().get(request.number("preset_id"))
        if preset is None:
            return error("Unknown Preset")
        if user is None or preset.get("_owner") != user["id"]:
            return error("Not Owner")
        for key, value in request.fields.items():
            if key not in UPLOAD_PRESET_SKIPPED and key not in ("preset_id", "user_email", "hub_id", "user_id"):
                preset[key] = value
        self.store.save()
        return json_reply({"preset": self.preset_view(preset, user)})

    def add_preset_to_pack(self, request):
        preset = self.all_presets().get(request.number("preset_id"))
        pack = self.cat.packs.get(request.number("pack_id"))
        if preset is None or pack is None or preset.get("_owner") is None:
            return error("Not Allowed")
        preset.update({"pack": pack["name"], "pack_id": pack["id"]})
        self.store.save()
        return json_reply({"success": True})

    def pack_image_upload(self, request):
        pack = self.cat.packs.get(request.number("id"))
        upload = request.file("pack_image")
        if pack is None or upload is None:
            return error("Unknown Pack")
        self.store.set_mapping("pack_images", pack["id"], self.store.put_blob(upload.data))
        return json_reply({"success": True})

    # -- purchases -----------------------------------------------------------------------------
    def buy(self, request, kind, item, price, owned, id_key):
        if item is None:
            return error("Unknown Item")
        user = self.store.user_by_id(request.get("user_id"))
        balance, message = self.store.purchase(user, kind, item["id"], price, owned(user))
        if message is not None:
            return error(message)
        return json_reply({"balance": balance, id_key: item["id"], "success": True})

    def purchase_preset(self, request):
        preset = self.all_presets().get(request.number("preset_id"))
        return self.buy(request, "preset", preset, preset["price"] if preset else 0,
                        lambda u: self.store.owns_preset(u, preset, self.cat.packs), "preset_id")

    def purchase_preset_pack(self, request):
        pack = self.cat.packs.get(request.number("pack_id"))
        pack = pack if pack is not None and pack["kind"] == "presets" else None
        return self.buy(request, "preset_pack", pack, pack["price"] if pack else 0,
                        lambda u: self.store.owns_pack(u, pack), "pack_id")

    def purchase_audio_pack(self, request):
        pack = self.cat.packs.get(request.number("pack_id"))
        pack = pack if pack is not None and pack["kind"] == "clips" else None
        return self.buy(request, "audio_pack", pack, pack["price"] if pack else 0,
                        lambda u: self.store.owns_pack(u, pack), "pack_id")

    def purchase_clip(self, request):
        clip = self.all_clips().get(request.number("clip_id"))
        return self.buy(request, "clip", clip, clip["price"] if clip else 0,
                        lambda u: self.store.owns_clip(u, clip, self.cat.packs, self.all_presets()), "clip_id")

    def not_supported(self, request):
        return error("Not supported")

    def purchases(self, request):
        user = self.store.caller(request.fields)
        if user is None:
            return error("Unknown User")
        bought = [{"kind": p["kind"], "id": p["item_id"], "price": p["price"]}
                  for p in self.store.state["purchases"] if p["user_id"] == user["id"]]
        return json_reply({"purchases": bought, "balance": user["balance"]})

    # -- clips and audio packs -----------------------------------------------------------------
    def clip_matches(self, request, with_pack_filter):
        tokens = request.get("search").lower().split()
        pack_id = request.number("pack_id") if "pack_id" in request.fields else request.number("pack")
        pack_name = request.get("pack_name").lower()
        bpm_low, bpm_high = request.real("bpm_low"), request.real("bpm_high")
        artist, kind, genre = request.get("artist").lower(), request.get("type").lower(), request.get("genre").lower()
        matches = []
        for clip in self.all_clips().values():
            if with_pack_filter and pack_id != -1 and clip.get("pack_id") != pack_id:
                continue
            if with_pack_filter and pack_id == -1 and pack_name and clip.get("pack", "").lower() != pack_name:
                continue
            text = " ".join(str(clip.get(k, "")) for k in ("title", "pack", "producer", "type", "genre")).lower()
            if tokens and not any(t in text for t in tokens):
                continue
            if bpm_low and clip.get("bpm", 0) < bpm_low or bpm_high and clip.get("bpm", 0) > bpm_high:
                continue
            if artist and artist not in (str(clip.get("producer_id")), clip.get("producer", "").lower()):
                continue
            if kind and clip.get("type", "").lower() != kind or genre and clip.get("genre", "").lower() != genre:
                continue
            matches.append(clip)
        return matches

    def search_audio(self, request):
        user = self.store.caller(request.fields)
        shown, pagination = self.page(self.clip_matches(request, True), request)
        return json_reply({"clips": [self.clip_view(c, user) for c in shown], "pagination": pagination})

    def search_audio_packs(self, request):
        user = self.store.caller(request.fields)
        shown, pagination = self.page(self.pack_matches("clips", request), request)
        ids = {p["id"] for p in shown}
        clips = [self.clip_view(c, user) for c in self.all_clips().values() if c.get("pack_id") in ids]
        return json_reply({"packs": [self.pack_view(p, user) for p in shown], "clips": clips, "pagination": pagination})

    def audio_pack_info(self, request):
        pack = self.find_pack(request, "clips")
        return error("Unknown Pack") if pack is None else json_reply(self.pack_view(pack, self.store.caller(request.fields)))

    def clip_info(self, request):
        clips = self.all_clips()
        clip = None
        if "id" in request.fields:
            clip = clips.get(request.number("id"))
        else:
            wanted = (request.get("filename") or request.get("file")).strip().lower()
            pack = request.get("pack").lower()
            for candidate in clips.values():
                names = (candidate.get("file_name", "").lower(), candidate["title"].lower())
                # A pack filter naming the product (as the convolution stage asks) takes its clips.
                packs = (candidate.get("pack", "").lower(), candidate.get("plugin", "").lower())
                if wanted and wanted in names and (not pack or pack in packs):
                    clip = candidate
                    break
        if clip is None:
            return error("Unknown Clip")
        return json_reply(self.clip_view(clip, self.store.caller(request.fields)))

    def upload_audio(self, request):
        user = self.store.user_by_id(request.get("user_id"))
        upload = request.file("audio_file")
        if user is None:
            return error("Unknown User")
        if upload is None or not upload.data:
            return error("No Audio File")
        title = request.get("title") or "Untitled"
        record = {"title": title, "name": title, "pack": request.get("pack") or "User", "pack_id": -1,
                  "plugin": cat.PRODUCT, "producer": user.get("user_name", ""), "producer_id": user["id"],
                  "price": 0.0, "bpm": 0, "type": "Upload", "genre": "", "file_name": title + ".wav",
                  "_owner": user["id"], "_blob": self.store.put_blob(upload.data)}
        record = self.store.add_uploaded_clip(record)
        return json_reply(self.clip_view(record, user))

    def upload_thumb(self, request):
        clip = self.all_clips().get(request.number("id"))
        upload = request.file("thumb_file")
        if clip is None or upload is None:
            return error("Unknown Clip")
        self.store.set_mapping("thumbs", clip["id"], self.store.put_blob(upload.data))
        return json_reply({"success": True, "thumb_link": self.upload_link("Thumbs", clip["id"], "png")})

    # -- reports -------------------------------------------------------------------------------
    def crash_report(self, request):
        upload = request.file("crash_file")
        entry = {"fields": request.pairs}
        if upload is not None:
            entry.update({"size": len(upload.data), "sha1": hashlib.sha1(upload.data).hexdigest(),
                          "text": upload.data[:4096].decode("utf-8", "replace")})
        self.store.append("crash_reports", entry)
        return json_reply({"success": True})

    def ping(self, request):
        self.store.append("pings", {"fields": request.pairs})
        return json_reply({"success": True})

    def error_mail(self, request):
        self.store.append("emails", {"subject": request.get("subject"), "message": request.get("message")})
        return json_reply({"success": True})

    # -- files ---------------------------------------------------------------------------------
    def static_file(self, path):
        for prefix in (cat.MEDIA + "Uploads/", cat.LEGACY_MEDIA + "Uploads/"):
            if path.startswith(prefix):
                return self.uploaded_file(path[len(prefix):])
        served = self.cat.files.get(path)
        if served is None:
            return not_found()
        kind, argument = served
        if kind == "clip":
            clip = self.cat.clips[argument]
            is_flac = clip["file_name"].endswith(".flac")
            return Reply(200, self.cat.clip_bytes(clip), "audio/flac" if is_flac else "audio/wav")
        if kind == "preview":
            return Reply(200, self.cat.preview_bytes(self.cat.clips[argument]), "audio/wav")
        if kind == "preset":
            return self.preset_file(self.cat.presets[argument])
        if kind == "png":
            return Reply(200, media.png_bytes(48, 48, media.colour_for(argument)), "image/png")
        if kind == "installer":
            return Reply(200, self.cat.installer_bytes(argument), "application/zip")
        return not_found()

    def uploaded_file(self, rest):
        kind, _, name = rest.partition("/")
        item_id, _, _extension = name.partition(".")
        if not item_id.isdigit():
            return not_found()
        if kind == "Presets":
            preset = self.all_presets().get(int(item_id))
            return not_found() if preset is None or not preset.get("_blob") else self.preset_file(preset)
        if kind == "Clips":
            clip = self.all_clips().get(int(item_id))
            blob = clip.get("_blob") if clip else None
            return file_reply(self.store.get_blob(blob) if blob else None, "audio/wav")
        mapping = {"Thumbs": "thumbs", "Users": "profile_images"}.get(kind)
        blob = self.store.state[mapping].get(item_id) if mapping else None
        return file_reply(self.store.get_blob(blob) if blob else None, "application/octet-stream")


def strip(view):
    """Drops the keys no reply may carry, at any depth."""
    if isinstance(view, dict):
        return {k: strip(v) for k, v in view.items() if k not in FORBIDDEN_KEYS and not k.startswith("_")}
    if isinstance(view, list):
        return [strip(v) for v in view]
    return view
