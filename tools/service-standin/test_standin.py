"""Self-test of the service stand-in: it runs the real program on 127.0.0.1 and speaks HTTP to it."""

import hashlib
import http.client
import io
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "hollowtap-service-standin")
TIMEOUT = 30  # generous: a loaded CI machine may be slow, and nothing here waits that long when well


def start_standin(*extra, parent=None):
    process = subprocess.Popen([sys.executable, PROGRAM, "--port", "0", "--parent-pid", str(parent or os.getpid()), *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([process.stdout], [], [], TIMEOUT)
    line = process.stdout.readline().decode() if ready else ""
    if not line.startswith("STANDIN http://127.0.0.1:"):
        process.kill()
        process.wait()
        raise RuntimeError("the stand-in did not announce its address: %r" % line)
    return process, line.split()[1]


def stop_standin(process):
    if process.poll() is None:
        process.kill()
    process.wait(TIMEOUT)
    process.stdout.close()


class Client:
    def __init__(self, base):
        parts = urllib.parse.urlsplit(base)
        self.host, self.port = parts.hostname, parts.port

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=TIMEOUT)
        try:
            connection.request(method, "/" + path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read(), dict(response.getheaders())
        finally:
            connection.close()

    def post(self, path, pairs):
        body = "&".join(urllib.parse.quote(k, safe="") + ("=" + urllib.parse.quote(v, safe="") if v else "")
                        for k, v in pairs)
        status, data, _ = self.request("POST", path, body.encode(),
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        return status, json.loads(data) if data else None

    def get(self, path, pairs=()):
        query = urllib.parse.urlencode(list(pairs))
        return self.request("GET", path + ("?" + query if query else ""))

    def multipart(self, path, pairs, files):
        """The body exactly as JUCE 7 writes it: text parts first, then the files, binary."""
        boundary = "5f3a9c2e1d7b4a60"
        body = io.BytesIO()
        body.write(b"--" + boundary.encode())
        for name, value in pairs:
            body.write(('\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n--%s' % (name, value, boundary)).encode())
        for name, filename, mime, data in files:
            body.write(('\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\n' % (name, filename)).encode())
            body.write(("Content-Type: %s\r\nContent-Transfer-Encoding: binary\r\n\r\n" % mime).encode())
            body.write(data + ("\r\n--" + boundary).encode())
        body.write(b"--\r\n")
        status, data, _ = self.request("POST", path, body.getvalue(),
                                       {"Content-Type": "multipart/form-data; boundary=" + boundary})
        return status, json.loads(data) if data else None


def walk_keys(value):
    if isinstance(value, dict):
        for key, inner in value.items():
            yield key
            yield from walk_keys(inner)
    elif isinstance(value, list):
        for inner in value:
            yield from walk_keys(inner)


class StandinTest(unittest.TestCase):
    extra_arguments = ("--test", "--page-size", "2")

    @classmethod
    def setUpClass(cls):
        cls.data = tempfile.mkdtemp(prefix="standin-test-")
        cls.process, cls.base = start_standin(*cls.extra_arguments, "--data", cls.data)
        cls.client = Client(cls.base)

    @classmethod
    def tearDownClass(cls):
        stop_standin(cls.process)
        shutil.rmtree(cls.data, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.client.post("__test__/reset", [])[0], 200)

    def log(self):
        return json.loads(self.client.get("__test__/log", [("since", "0")])[1])["entries"]

    def state(self):
        return json.loads(self.client.get("__test__/state")[1])

    def held(self):
        return json.loads(self.client.get("__test__/held")[1])["held"]

    def inject(self, **fields):
        status, reply = self.client.post("__test__/inject", [(k, str(v)) for k, v in fields.items()])
        self.assertEqual(reply, {"success": True})


class AccountTest(StandinTest):
    def test_sign_in_works_by_email_and_by_user_name_and_refuses_a_wrong_password(self):
        for login, password, signed_in in [("test@example.org", "secret", True), ("TESTER", "secret", True),
                                           ("test@example.org", "Secret", False), ("nobody", "secret", False),
                                           ("", "", False)]:
            with self.subTest(login=login, password=password):
                _, reply = self.client.post("customer/login/", [("email", login), ("password", password)])
                if signed_in:
                    self.assertEqual((reply["id"], reply["email"], reply["user_name"], reply["balance"]),
                                     (1, "test@example.org", "tester", 100.0))
                else:
                    self.assertIn("error_message", reply)
                self.assertFalse({"password", "token"} & set(walk_keys(reply)))

    def test_the_log_keeps_fields_in_order_and_never_shows_a_password(self):
        self.client.post("customer/login/", [("email", "tester"), ("password", "secret")])
        self.assertEqual(self.log()[-1]["fields"], [["email", "tester"], ["password", "***"]])

    def test_registration_signs_up_once_per_email(self):
        _, first = self.client.post("customer/register/", [("email", "new@example.org"), ("password", "pw"),
                                                           ("user_name", "newbie")])
        self.assertGreaterEqual(first["id"], 100)
        self.assertEqual(first["user_name"], "newbie")
        _, again = self.client.post("customer/register/", [("email", "NEW@example.org"), ("password", "x"),
                                                           ("user_name", "other")])
        self.assertEqual(again, {"error_message": "Email Already Registered"})
        _, signed_in = self.client.post("customer/login/", [("email", "newbie"), ("password", "pw")])
        self.assertEqual(signed_in["id"], first["id"])

    def test_user_information_finds_the_caller_by_id_email_or_hub_id(self):
        for field, value in [("user_id", "1"), ("user_email", "test@example.org"), ("hub_id", "hub-3003")]:
            with self.subTest(field=field):
                _, reply = self.client.post("registration/get_user_info/", [(field, value)])
                self.assertIn("email", reply)
                self.assertTrue(reply["profile_image"].startswith(self.base))
        _, unknown = self.client.post("registration/get_user_info/", [("user_id", "77")])
        self.assertEqual(unknown, {"error_message": "Unknown User"})

    def test_google_sign_in_answers_the_partner_account_for_the_test_code_only(self):
        _, good = self.client.post("customer/google_login/", [("code", "standin-google-code"),
                                                              ("redirect_uri", "http://127.0.0.1:5000")])
        self.assertEqual(good["hub_id"], "hub-3003")
        _, bad = self.client.post("customer/google_login/", [("code", "guess"), ("redirect_uri", "http://127.0.0.1:1")])
        self.assertIn("error_message", bad)


class CatalogueTest(StandinTest):
    def test_searches_page_through_every_preset_at_the_page_size(self):
        seen, pages = [], None
        page = 1
        while pages is None or page <= pages:
            _, reply = self.client.post("presets/get_presets/", [("product_name", "Hollowtap"), ("user_email", ""),
                                                                 ("page", str(page)), ("search", "")])
            self.assertEqual(reply["pagination"]["page"], page)
            pages = reply["pagination"]["pages"]
            self.assertLessEqual(len(reply["presets"]), 2)
            seen += [p["id"] for p in reply["presets"]]
            page += 1
        self.assertGreater(pages, 10)  # page size 1 then runs past the browser's 20 pages
        self.assertEqual(len(seen), len(set(seen)))
        self.assertEqual(len(seen), reply["pagination"]["total"])

    def test_presets_carry_the_product_and_are_never_dirty(self):
        _, reply = self.client.post("presets/get_preset/", [("preset_name", "Brickyard Underpass"),
                                                            ("product_name", "Hollowtap")])
        self.assertEqual(list(reply), ["preset"])  # read by its first child
        preset = reply["preset"]
        self.assertEqual((preset["id"], preset["pack"], preset["product_name"], preset["dirty"], preset["asset"]["id"]),
                         (101, "Core", "Hollowtap", False, 7101))

    def test_pack_searches_filter_by_pack_and_by_words(self):
        _, pack = self.client.post("presets/get_presets/", [("pack_id", "2"), ("search", ""), ("page", "1")])
        self.assertEqual(pack["pagination"]["pages"], 2)
        self.assertTrue(all(p["pack"] == "Urban Spaces" for p in pack["presets"]))
        _, words = self.client.post("presets/get_presets/", [("product_name", "Hollowtap"), ("search", "crypt nave")])
        self.assertEqual(sorted(p["name"] for p in words["presets"]), ["Crypt", "Nave"])
        _, clips = self.client.post("audioclip/search_audio/", [("pack", "501"), ("search", ""), ("page", "3")])
        self.assertEqual([c["title"] for c in clips["clips"]], ["Room Tone"])
        _, tempo = self.client.post("audioclip/search_audio/", [("search", ""), ("bpm_low", "80"), ("bpm_high", "95")])
        self.assertEqual([c["title"] for c in tempo["clips"]], ["Rain On Tin"])

    def test_pack_lists_name_their_presets_and_the_audio_pack_its_producer(self):
        _, listed = self.client.post("presets/list_packs/", [("product", "Hollowtap")])
        packs = {p["name"]: p for p in listed["packs"]}
        self.assertEqual(packs["Urban Spaces"]["price"], 2.5)
        self.assertEqual(len(packs["Urban Spaces"]["presets"]), 4)
        self.assertEqual(packs["Core"]["presets"][0], "Brickyard Underpass")
        _, audio = self.client.post("clip/get_pack_info/", [("name", "Field Kit")])
        self.assertEqual((audio["id"], audio["pack_name"], audio["plugin"]), (501, "Field Kit", "Tamberlyn"))
        self.assertIn("producer", audio)

    def test_a_clip_link_is_given_only_to_an_owner_or_for_a_free_clip(self):
        for clip_id, email, has_link in [(8001, "", False), (8001, "test@example.org", False), (8005, "", True),
                                         (7101, "", True), (7201, "test@example.org", False)]:
            with self.subTest(clip=clip_id, email=email):
                _, clip = self.client.post("clip/get_audio_info/", [("id", str(clip_id)), ("email", email)])
                self.assertEqual("download_link" in clip, has_link)
                self.assertIn("preview_link", clip)
                self.assertIn("thumb_link", clip)

    def test_a_sample_bank_clip_is_found_by_its_file_name(self):
        _, clip = self.client.post("clip/get_audio_info/", [("email", ""), ("filename", "Rain Bank_sample.flac")])
        self.assertEqual(clip["id"], 8004)

    def test_a_clip_is_found_by_its_title_under_its_pack_or_its_product(self):
        for pack, expected in [("Hollowtap", 7101), ("Core", 7101), ("Urban Spaces", None), ("", 7101)]:
            with self.subTest(pack=pack):
                fields = ([("pack", pack)] if pack else []) + [("file", "Brickyard Underpass")]
                _, clip = self.client.post("clip/get_audio_info/", fields)
                self.assertEqual(clip.get("id"), expected)

    def test_news_and_versions_are_top_level_lists(self):
        _, news = self.client.post("marketing/get_news/", [("OS", "OSX")])
        self.assertEqual(len(news), 3)
        self.assertTrue(any(item["action_url"].endswith(".zip") for item in news))
        _, versions = self.client.post("updates/get_all_current_versions/", [("OS", "OSX")])
        self.assertEqual([sorted(v) for v in versions], [["OS", "download", "product", "version"]])

    def test_no_reply_carries_a_local_path_state_password_or_token(self):
        requests = [("presets/get_presets/", [("user_email", "test@example.org")]),
                    ("presets/search_packs/", [("search", "")]), ("pack/search/", [("search", "")]),
                    ("audioclip/search_audio/", [("search", "")]), ("presets/list_packs/", [("product", "Hollowtap")]),
                    ("registration/get_user_info/", [("user_id", "1")]), ("customer/get_purchases/", [("email", "test@example.org")])]
        for path, fields in requests:
            with self.subTest(path=path):
                _, reply = self.client.post(path, fields)
                self.assertFalse({"path", "file", "state", "password", "token"} & set(walk_keys(reply)))

    def test_unknown_paths_and_missing_files_are_404_with_an_empty_body(self):
        for method, path in [("POST", "no/such/endpoint/"), ("GET", "API/Media/1/Hollowtap/Missing.wav"),
                             ("GET", "API/Media/1/../../etc/passwd"), ("POST", "__test__/nothing")]:
            with self.subTest(path=path):
                status, body, headers = self.client.request(method, path, b"" if method == "POST" else None)
                self.assertEqual((status, body, headers["Content-Length"]), (404, b"", "0"))

    def test_legacy_links_serve_the_same_files(self):
        _, clip = self.client.post("clip/get_audio_info/", [("id", "8005")])
        self.assertIn("/API/Media/5462/", clip["download_link"])
        path = urllib.parse.urlsplit(clip["download_link"]).path.lstrip("/")
        first = self.client.get(path)
        second = self.client.get(path.replace("/5462/", "/1/"))
        self.assertEqual(first[0], 200)
        self.assertEqual(first[1], second[1])
        self.assertEqual(first[1][:4], b"RIFF")
        flac = self.client.get("API/Media/5462/Tamberlyn/Field%20Kit/Rain%20Bank_sample.flac")
        self.assertEqual(flac[1][:4], b"fLaC")

    def test_the_installer_archives_are_good_hostile_and_truncated(self):
        good = zipfile.ZipFile(io.BytesIO(self.client.get("API/Media/1/Installers/hollowtap-extras.zip")[1]))
        self.assertIsNone(good.testzip())
        hostile = zipfile.ZipFile(io.BytesIO(self.client.get("API/Media/1/Installers/hostile.zip")[1]))
        names = hostile.namelist()
        for name in ["../evil.txt", "/abs.txt", "Settings/user", "nested.zip", "link-to-etc"]:
            self.assertIn(name, names)
        self.assertEqual(hostile.getinfo("link-to-etc").external_attr >> 28, 0o12)  # a symbolic link
        with self.assertRaises(zipfile.BadZipFile):
            zipfile.ZipFile(io.BytesIO(self.client.get("API/Media/1/Installers/truncated.zip")[1]))


class PurchaseTest(StandinTest):
    def test_a_purchase_takes_its_price_once_and_refuses_what_cannot_be_bought(self):
        _, bought = self.client.post("presets/purchase_pack/", [("user_id", "1"), ("pack_id", "2")])
        self.assertEqual(bought["balance"], 97.5)
        cases = [("presets/purchase_pack/", [("user_id", "1"), ("pack_id", "2")], "Already Owned"),
                 ("presets/purchase/", [("user_id", "1"), ("preset_id", "203")], "Already Owned"),
                 ("clip/purchase/", [("user_id", "1"), ("clip_id", "7203")], "Already Owned"),
                 ("presets/purchase_pack/", [("user_id", "2"), ("pack_id", "2")], "Insufficient Balance"),
                 ("clip/purchase_pack/", [("user_id", "-1"), ("pack_id", "501")], "Unknown User"),
                 ("presets/QF_asset_purchased/", [("user_id", "1"), ("id", "7101")], "Not supported"),
                 ("audioclip/set_audio_owned/", [("email", "test@example.org"), ("clip_id", "1")], "Not supported")]
        for path, fields, message in cases:
            with self.subTest(path=path, fields=fields):
                self.assertEqual(self.client.post(path, fields)[1], {"error_message": message})
        self.assertEqual(self.state()["balances"]["test@example.org"], 97.5)
        _, clip = self.client.post("clip/get_audio_info/", [("id", "7203"), ("email", "test@example.org")])
        self.assertIn("download_link", clip)  # the bought pack grants its presets' clips

    def test_a_clip_purchase_answers_with_the_clip_and_the_new_balance(self):
        _, reply = self.client.post("clip/purchase/", [("user_id", "1"), ("clip_id", "8002")])
        self.assertEqual((reply["clip_id"], reply["balance"]), (8002, 99.5))


class UploadTest(StandinTest):
    def test_an_uploaded_preset_is_served_back_byte_for_byte(self):
        data = bytes(range(256)) * 40 + b"\r\n--not-the-boundary\r\n\r\r\n\n\r"
        _, reply = self.client.multipart("presets/upload_preset/",
                                         [("name", "My Room"), ("pack", ""), ("product_version", "0.20"),
                                          ("user_email", "test@example.org")],
                                         [("preset_file", "../../etc/My Room.fx", "txt", data)])
        preset = reply["preset"]
        self.assertEqual((preset["name"], preset["pack"], preset["owned"]), ("My Room", "User", True))
        status, served, _ = self.client.get(urllib.parse.urlsplit(preset["download_link"]).path.lstrip("/"))
        self.assertEqual((status, served), (200, data))
        entry = self.log()[-2]
        self.assertEqual([f[0] for f in entry["fields"]], ["name", "pack", "product_version", "user_email"])
        self.assertEqual(entry["files"][0]["sha1"], hashlib.sha1(data).hexdigest())
        self.assertEqual(entry["files"][0]["filename"], "../../etc/My Room.fx")
        self.assertEqual(entry["files"][0]["content_type"], "txt")
        for root, _, files in os.walk(self.data):
            self.assertNotIn("My Room.fx", files)  # the client's file name never names a stored file

    def test_an_uploaded_clip_belongs_to_its_uploader(self):
        _, clip = self.client.multipart("clip/upload_audio/", [("user_id", "2"), ("title", "Kitchen")],
                                        [("audio_file", "kitchen.wav", "audio/wav", b"RIFF....WAVE")])
        self.assertIn("download_link", clip)
        _, other = self.client.post("clip/get_audio_info/", [("id", str(clip["id"])), ("email", "test@example.org")])
        self.assertNotIn("download_link", other)

    def test_crash_reports_and_pings_are_kept_for_the_test_view(self):
        self.client.multipart("crashlogs/report_crash/", [("product_name", "Hollowtap"), ("version", "0.2")],
                              [("crash_file", "crashLog", "text/plain", b"stack\r\ntrace")])
        self.client.post("usage/start_session/", [("user_email", ""), ("product_name", "Hollowtap")])
        state = self.state()
        self.assertEqual(state["crash_reports"][0]["sha1"], hashlib.sha1(b"stack\r\ntrace").hexdigest())
        self.assertEqual(state["pings"][0]["fields"][1], ["product_name", "Hollowtap"])
        self.assertNotIn("password", json.dumps(state))

    def test_a_profile_picture_error_uses_the_other_key(self):
        _, reply = self.client.multipart("registration/upload_profile_image/", [("user_email", "none")],
                                         [("profile_image", "me.jpg", "image/jpeg", b"\xff\xd8\xff")])
        self.assertEqual(reply, {"errorMessage": "Unknown User"})


class TransportTest(StandinTest):
    def test_expect_100_continue_is_answered_before_the_body(self):
        body = b"user_id=1&preset_id=101"
        with socket.create_connection(("127.0.0.1", self.client.port), timeout=TIMEOUT) as s:
            s.sendall(b"POST /presets/get_preset/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
            interim = s.recv(100)
            self.assertTrue(interim.startswith(b"HTTP/1.1 100"), interim)
            s.sendall(body)
            reply = b""
            while b"\r\n\r\n" not in reply or not reply.rstrip().endswith(b"}"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        self.assertIn(b"Content-Length:", reply)
        self.assertIn(b'"Brickyard Underpass"', reply)

    def test_every_injected_fault_shows_as_it_says(self):
        path = "presets/get_preset/"
        fields = [("preset_id", "101")]
        cases = [("empty", {}, lambda s, b: (s, b) == (200, b"")),
                 ("notjson", {}, lambda s, b: s == 200 and not b.startswith(b"{")),
                 ("status500", {}, lambda s, b: s == 500),
                 ("status404", {}, lambda s, b: (s, b) == (404, b"")),
                 ("deep", {"size": 300}, lambda s, b: b.count(b"{") == 300 and json.loads(b) is not None),
                 ("big", {"size": 100000}, lambda s, b: len(b) == 100000 and "filler" in json.loads(b)),
                 ("wide", {"size": 2000}, lambda s, b: len(json.loads(b)) == 2000 and json.loads(b)["k1999"] == 1999),
                 ("single-quoted", {"size": 50},
                  lambda s, b: b.startswith(b"['\"',") and b.count(b"[") == 51 and b.count(b"]") == 51),
                 ("raw", {"body": '{"preset": 7}'}, lambda s, b: b == b'{"preset": 7}')]
        for mode, extra, check in cases:
            with self.subTest(mode=mode):
                self.inject(path=path, mode=mode, count=1, **extra)
                status, body, _ = self.client.request("POST", path, b"preset_id=101",
                                                      {"Content-Type": "application/x-www-form-urlencoded"})
                self.assertTrue(check(status, body), (status, body[:80]))
                self.assertIn("preset", self.client.post(path, fields)[1])  # count 1: the next one is whole

        with self.subTest(mode="redirect"):
            self.inject(path=path, mode="redirect", body="presets/get_presets/")
            status, body, headers = self.client.request("POST", path, b"preset_id=101",
                                                        {"Content-Type": "application/x-www-form-urlencoded"})
            self.assertEqual((status, body), (307, b""))
            self.assertEqual(headers["Location"], "http://127.0.0.1:%d/presets/get_presets/" % self.client.port)

        self.inject(path=path, mode="delay", ms=300)
        started = time.monotonic()
        self.assertIn("preset", self.client.post(path, fields)[1])
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

        for mode, failure in [("drop", http.client.RemoteDisconnected), ("truncate", http.client.IncompleteRead)]:
            with self.subTest(mode=mode):
                self.inject(path=path, mode=mode)
                with self.assertRaises(failure):
                    self.client.post(path, fields)

    def test_malformed_requests_get_a_clear_answer_and_the_stand_in_goes_on(self):
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        cases = [("presets/get_preset/", b"x", {"Content-Length": "many", **form}, 413),
                 ("presets/upload_preset/", b"--b\r\ngarbage", {"Content-Type": "multipart/form-data"}, 200),
                 ("presets/get_presets/", b"page=inf&pack_id=nan", form, 200),
                 ("presets/get_preset/", b"preset_id=1e400", form, 200)]
        for path, body, headers, status in cases:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.client.request("POST", path, body, headers)[0], status)
        self.assertIn("preset", self.client.post("presets/get_preset/", [("preset_id", "101")])[1])

    def test_a_hanging_request_is_released_by_reset(self):
        self.inject(path="presets/get_preset/", mode="hang")
        outcome = []

        def ask():
            try:
                outcome.append(self.client.post("presets/get_preset/", [("preset_id", "101")]))
            except (http.client.HTTPException, OSError) as failure:
                outcome.append(failure)

        asker = threading.Thread(target=ask)
        asker.start()
        deadline = time.monotonic() + TIMEOUT
        while not any(e["path"] == "presets/get_preset/" for e in self.log()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(asker.is_alive())
        self.assertEqual(self.held(), 1)
        self.client.post("__test__/reset", [])
        asker.join(TIMEOUT)
        self.assertFalse(asker.is_alive())
        self.assertIsInstance(outcome[0], http.client.RemoteDisconnected)
        self.assertEqual(self.held(), 0)

    def test_the_stand_in_listens_on_the_loopback_address_only(self):
        self.assertTrue(self.base.startswith("http://127.0.0.1:"))
        with open("/proc/net/tcp") as table:
            listening = [line.split()[1] for line in table.readlines()[1:] if line.split()[3] == "0A"]
        ours = [address for address in listening if int(address.split(":")[1], 16) == self.client.port]
        self.assertEqual(ours, ["0100007F:%04X" % self.client.port])
        with open("/proc/net/tcp6") as table:
            self.assertFalse([l for l in table.readlines()[1:] if int(l.split()[1].split(":")[1], 16) == self.client.port
                              and l.split()[3] == "0A"])


class WithoutTestControlsTest(unittest.TestCase):
    def test_test_controls_are_absent_unless_asked_for(self):
        process, base = start_standin()
        try:
            status, body, _ = Client(base).request("POST", "__test__/reset", b"")
            self.assertEqual((status, body), (404, b""))
        finally:
            stop_standin(process)


class LifetimeTest(unittest.TestCase):
    def test_state_survives_a_restart_with_the_same_data_folder(self):
        data = tempfile.mkdtemp(prefix="standin-data-")
        try:
            process, base = start_standin("--data", data)
            Client(base).post("presets/purchase_pack/", [("user_id", "1"), ("pack_id", "2")])
            stop_standin(process)
            process, base = start_standin("--data", data)
            _, user = Client(base).post("registration/get_user_info/", [("user_id", "1")])
            stop_standin(process)
            self.assertEqual(user["balance"], 97.5)
        finally:
            shutil.rmtree(data, ignore_errors=True)

    def test_the_log_file_holds_every_request_as_a_json_line_without_passwords(self):
        folder = tempfile.mkdtemp(prefix="standin-log-")
        try:
            log = os.path.join(folder, "requests.log")
            process, base = start_standin("--log", log)
            Client(base).post("customer/login/", [("email", "tester"), ("password", "secret")])
            Client(base).get("API/Media/1/Thumbs/7101.png")
            stop_standin(process)
            with open(log) as f:
                lines = [json.loads(line) for line in f]
            self.assertEqual([(e["method"], e["path"]) for e in lines],
                             [("POST", "customer/login/"), ("GET", "API/Media/1/Thumbs/7101.png")])
            self.assertNotIn("secret", json.dumps(lines))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_stand_in_exits_by_itself_once_its_parent_is_gone(self):
        parent = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"])
        process, _ = start_standin(parent=parent.pid)
        try:
            parent.kill()
            parent.wait(TIMEOUT)
            process.wait(TIMEOUT)  # raises TimeoutExpired when it stays
        finally:
            stop_standin(process)

    def test_two_stand_ins_run_side_by_side(self):
        first, a = start_standin()
        second, b = start_standin()
        try:
            self.assertNotEqual(a, b)
            for base in (a, b):
                self.assertEqual(Client(base).post("presets/list_packs/", [("product", "Hollowtap")])[0], 200)
        finally:
            stop_standin(first)
            stop_standin(second)


class StateTreeTest(unittest.TestCase):
    """The one edit the stand-in makes inside a saved processor state."""

    def test_the_root_preset_name_is_replaced_or_added_and_nothing_else_changes(self):
        sys.path.insert(0, HERE)
        from standin import statetree
        number = b"\x01\x05\x01\x2a\x00\x00\x00"  # size 5, marker 1 (int), 42
        children = b"\x01\x01child\x00\x00\x00"  # one child without properties or children
        state = b"Root\x00\x01\x02" + b"a\x00" + number + b"loaded_preset\x00" + statetree.string_var("Old") + children
        renamed = statetree.with_root_string(state, "loaded_preset", "A Longer Name")
        self.assertEqual(renamed, b"Root\x00\x01\x02" + b"a\x00" + number + b"loaded_preset\x00"
                         + statetree.string_var("A Longer Name") + children)
        bare = b"Root\x00\x00\x00"
        self.assertEqual(statetree.with_root_string(bare, "loaded_preset", "X"),
                         b"Root\x00\x01\x01loaded_preset\x00" + statetree.string_var("X") + b"\x00")
        for broken in [b"", b"Root", b"Root\x00\x01\x05a\x00\x01\x09"]:
            with self.subTest(state=broken), self.assertRaises((ValueError, IndexError)):
                statetree.with_root_string(broken, "loaded_preset", "X")


class ContentTest(unittest.TestCase):
    """With factory content given, every served preset is a copy of a factory file made its own."""

    def test_served_presets_are_renamed_copies_with_the_stand_in_s_clip_link(self):
        content = tempfile.mkdtemp(prefix="standin-content-")
        try:
            core = os.path.join(content, "presets", "Hollowtap", "Core")
            os.makedirs(core)
            for name in ["Brickyard Underpass", "Cellar Vault", "Glass Atrium", "Timber Loft"]:
                with open(os.path.join(core, name + ".fx"), "w") as f:
                    f.write('<?xml version="1.0" encoding="UTF-8"?>\r\n<Preset name="%s" preset_name="%s" pack="Core" '
                            'state="0a 0b"><asset id="7101" name="%s" download_link="https://elsewhere.example/'
                            'API/Media/1/Hollowtap/x.wav"/></Preset>\r\n' % (name, name, name))
            process, base = start_standin("--content", content)
            try:
                status, body, _ = Client(base).get("presets/download_preset/", [("preset_name", "Subway Platform"),
                                                                                ("product_name", "Hollowtap")])
            finally:
                stop_standin(process)
            self.assertEqual(status, 200)
            text = body.decode()
            for expected in ['name="Subway Platform"', 'preset_name="Subway Platform"', 'pack="Urban Spaces"',
                             'state="0a 0b"', 'id="7201"', base + "API/Media/1/Hollowtap/Subway%20Platform.wav"]:
                self.assertIn(expected, text)
        finally:
            shutil.rmtree(content, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
