"""What changes while the stand-in runs: accounts and balances, purchases, uploads, crash reports,
usage pings and error mails. Kept in memory, and under --data DIR when given (state.json and the
uploaded files by their sha1), so that a second run finds what the first one left."""

import copy
import hashlib
import json
import os
import tempfile
import threading

from . import catalogue as cat

FIRST_UPLOAD_PRESET_ID = 10001
FIRST_UPLOAD_CLIP_ID = 20001
FIRST_USER_ID = 100
PROFILE_KEYS = ("name", "user_name", "headline", "url", "userHeadline", "userURL", "label_name")


class Store:
    def __init__(self, data_dir=None):
        self.lock = threading.RLock()
        self.data_dir = data_dir
        self.blobs = {}
        path = os.path.join(data_dir, "state.json") if data_dir else None
        if path and os.path.isfile(path):
            with open(path, "r", encoding="utf-8") as f:
                self.state = json.load(f)
        else:
            self.reset()

    def reset(self):
        with self.lock:
            users = []
            for user in cat.SEED_USERS:
                record = copy.deepcopy(user)
                record["password"] = cat.SEED_PASSWORD
                users.append(record)
            self.state = {"users": users, "purchases": [], "presets": [], "clips": [], "thumbs": {},
                          "pack_images": {}, "profile_images": {}, "crash_reports": [], "pings": [],
                          "emails": [], "next_user": FIRST_USER_ID, "next_preset": FIRST_UPLOAD_PRESET_ID,
                          "next_clip": FIRST_UPLOAD_CLIP_ID}
            self.blobs = {}
            self.save()

    def save(self):
        if not self.data_dir:
            return
        os.makedirs(os.path.join(self.data_dir, "uploads"), exist_ok=True)
        handle, temporary = tempfile.mkstemp(dir=self.data_dir, prefix=".state-")
        with os.fdopen(handle, "w", encoding="utf-8") as f:
            json.dump(self.state, f, indent=1)
        os.replace(temporary, os.path.join(self.data_dir, "state.json"))

    # -- files ---------------------------------------------------------------------------------
    def put_blob(self, data):
        key = hashlib.sha1(data).hexdigest()
        if self.data_dir:
            path = os.path.join(self.data_dir, "uploads", key)
            if not os.path.exists(path):
                with open(path + ".part", "wb") as f:
                    f.write(data)
                os.replace(path + ".part", path)
        else:
            self.blobs[key] = data
        return key

    def get_blob(self, key):
        if key in self.blobs:
            return self.blobs[key]
        if self.data_dir and all(c in "0123456789abcdef" for c in key):
            path = os.path.join(self.data_dir, "uploads", key)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        return None

    # -- accounts ------------------------------------------------------------------------------
    def user_by_id(self, user_id):
        for user in self.state["users"]:
            if str(user["id"]) == str(user_id).strip():
                return user
        return None

    def user_by_login(self, login):
        login = login.strip().lower()
        if not login:
            return None
        for user in self.state["users"]:
            if user["email"].lower() == login or user.get("user_name", "").lower() == login:
                return user
        return None

    def user_by_email(self, email):
        email = email.strip().lower()
        for user in self.state["users"]:
            if email and user["email"].lower() == email:
                return user
        return None

    def user_by_hub(self, hub_id):
        for user in self.state["users"]:
            if hub_id and user.get("hub_id") == hub_id:
                return user
        return None

    def caller(self, fields):
        """The user a request speaks for: by "user_email", "email", "hub_id" or "user_id"."""
        for name, finder in (("user_email", self.user_by_email), ("email", self.user_by_email),
                             ("hub_id", self.user_by_hub), ("user_id", self.user_by_id)):
            value = fields.get(name, "")
            if value:
                user = finder(value)
                if user is not None:
                    return user
        return None

    def register(self, email, password, user_name):
        with self.lock:
            if not email or "@" not in email or not password:
                return None, "Email And Password Required"
            if self.user_by_email(email) is not None:
                return None, "Email Already Registered"
            if user_name and self.user_by_login(user_name) is not None:
                return None, "User Name Taken"
            user = {"id": self.state["next_user"], "email": email, "user_name": user_name or email.split("@")[0],
                    "name": user_name, "headline": "", "url": "", "balance": 0.0, "password": password}
            self.state["next_user"] += 1
            self.state["users"].append(user)
            self.save()
            return user, None

    def update_profile(self, user, fields):
        with self.lock:
            for key in PROFILE_KEYS:
                if key in fields:
                    user[key] = fields[key]
            self.save()

    # -- ownership -----------------------------------------------------------------------------
    def _bought(self, user, kind, item_id):
        return user is not None and any(p["user_id"] == user["id"] and p["kind"] == kind and p["item_id"] == item_id
                                        for p in self.state["purchases"])

    def owns_pack(self, user, pack):
        return pack["price"] == 0 or self._bought(user, "preset_pack" if pack["kind"] == "presets" else "audio_pack", pack["id"])

    def owns_preset(self, user, preset, packs):
        if preset.get("_owner") is not None:
            return user is not None and preset["_owner"] == user["id"]
        pack = packs.get(preset.get("pack_id"))
        return (preset["price"] == 0 or (pack is not None and self.owns_pack(user, pack))
                or self._bought(user, "preset", preset["id"]))

    def owns_clip(self, user, clip, packs, presets):
        if clip.get("_owner") is not None:
            return user is not None and clip["_owner"] == user["id"]
        if clip["price"] == 0 or self._bought(user, "clip", clip["id"]):
            return True
        pack = packs.get(clip.get("pack_id"))
        if pack is not None and self.owns_pack(user, pack):
            return True  # a bought preset pack grants its presets' clips, a bought audio pack its clips
        return any(p.get("asset_id") == clip["id"] and self._bought(user, "preset", p["id"]) for p in presets.values())

    def purchase(self, user, kind, item_id, price, owned_already):
        """Returns (new balance, None) or (None, error message)."""
        with self.lock:
            if user is None:
                return None, "Unknown User"
            if owned_already:
                return None, "Already Owned"
            if user["balance"] + 1e-9 < price:
                return None, "Insufficient Balance"
            user["balance"] = round(user["balance"] - price, 2)
            self.state["purchases"].append({"user_id": user["id"], "kind": kind, "item_id": item_id, "price": price})
            self.save()
            return user["balance"], None

    # -- uploads and reports -------------------------------------------------------------------
    def add_uploaded_preset(self, record):
        with self.lock:
            record["id"] = self.state["next_preset"]
            self.state["next_preset"] += 1
            self.state["presets"].append(record)
            self.save()
            return record

    def add_uploaded_clip(self, record):
        with self.lock:
            record["id"] = self.state["next_clip"]
            self.state["next_clip"] += 1
            self.state["clips"].append(record)
            self.save()
            return record

    def append(self, key, entry):
        with self.lock:
            self.state[key].append(entry)
            del self.state[key][:-1000]  # a report storm never grows the state without bound
            self.save()

    def set_mapping(self, key, item_id, blob):
        with self.lock:
            self.state[key][str(item_id)] = blob
            self.save()

    def summary(self):
        """The test view: no passwords."""
        with self.lock:
            users = [{k: v for k, v in u.items() if k != "password"} for u in self.state["users"]]
            result = {k: copy.deepcopy(v) for k, v in self.state.items() if k != "users"}
            result["users"] = users
            result["balances"] = {u["email"]: u["balance"] for u in users}
            return result
