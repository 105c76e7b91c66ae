#!/usr/bin/env python3
"""The HTML report in a real headless Chromium (driven by chromedriver).

  report_page_test.py ANALYSER DEMO_GENERATOR FILTER_CASES DEMO_CAPTURE WORK_DIR

Writes a capture with the demo generator, its report with --html, opens the
page and checks: the row count; a row click shows the tree; an item
highlights exactly its bytes; a byte click selects its item; a filter narrows
the rows to the frames the analyser's filter prints (or, while it has no -Y,
to the frames of the shared expression table) and a broken one shows its
column; a flow arrow selects its frame; and the page made no network request.
The page's own filter evaluator is then checked over every expression of the
shared table. Screenshots go to WORK_DIR/screenshots/.
"""
import json
import os
import struct
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ANALYSER, GENERATOR, FILTER_CASES, DEMO_CAPTURE, WORK = sys.argv[1:6]
# The browsers' profiles and the folders Chromium makes in $TMPDIR (and
# leaves behind) go into one folder of the test's, removed at the end.
SCRATCH = tempfile.mkdtemp(prefix="v5ua-report-")
os.environ["TMPDIR"] = SCRATCH
tempfile.tempdir = SCRATCH
SHOTS = os.path.join(WORK, "screenshots")
os.makedirs(SHOTS, exist_ok=True)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def analyser_has_display_filter():
    return "-Y" in run(ANALYSER, "--help").split()


def analyser_frames(expression, capture):
    """The frame numbers the analyser's -Y prints for the expression."""
    out = run(ANALYSER, "-r", capture, "-Y", expression)
    return [int(line.split()[0]) for line in out.splitlines() if line.strip()]


def analyser_error_column(expression, capture):
    """The column the analyser's -Y refusal names ("-Y: column N: ..."), or None."""
    result = subprocess.run([ANALYSER, "-r", capture, "-Y", expression], capture_output=True, text=True)
    found = re.search(r"column (\d+)", result.stderr)
    return int(found.group(1)) if result.returncode == 2 and found else None


def start_browser(user_data_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage",
                "--user-data-dir=" + user_data_dir, "--window-size=1400,1300"):
        options.add_argument(arg)
    if os.geteuid() == 0:  # Chromium refuses to run as root with its sandbox
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_until_ready(browser):
    """The page draws its flow and statistics after the list; its event says when."""
    browser.execute_script(
        "return new Promise(done => document.body.dataset.ready ? done()"
        " : document.addEventListener('report-ready', () => done(), {once: true}))")


class ReportPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.capture = os.path.join(WORK, "report-test.pcapng")
        run(GENERATOR, cls.capture, os.path.join(WORK, "report-test.expected"))
        cls.report = os.path.join(WORK, "report-test.html")
        run(ANALYSER, "-r", cls.capture, "--html", cls.report)
        cls.frames = len(run(ANALYSER, "-r", cls.capture).splitlines())
        cls.profile = tempfile.TemporaryDirectory()
        cls.browser = start_browser(cls.profile.name)
        cls.browser.get("file://" + cls.report)
        cls.page_url = cls.browser.current_url
        wait_until_ready(cls.browser)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.profile.cleanup()

    def setUp(self):
        self.b = self.browser
        self.set_filter("")

    def tearDown(self):
        self.b.save_screenshot(os.path.join(SHOTS, self._testMethodName + ".png"))

    def css(self, selector):
        return self.b.find_elements(By.CSS_SELECTOR, selector)

    def set_filter(self, text):
        box = self.b.find_element(By.ID, "filter")
        box.clear()
        box.send_keys(text + Keys.ENTER)

    def next_frame(self):
        """Resolves once the page has drawn its next animation frame."""
        self.b.execute_script("return new Promise(r => requestAnimationFrame(() => r()))")

    def shown_frames(self):
        """Every row of the virtualised list, scrolling it from top to bottom."""
        total = int(self.css("#packets")[0].get_attribute("data-rows"))
        seen = {}
        top = 0
        while True:
            at_end = self.b.execute_script(
                "const p = document.getElementById('packets'); p.scrollTop = arguments[0];"
                "p.dispatchEvent(new Event('scroll'));"
                "return p.scrollTop + p.clientHeight >= p.scrollHeight - 1", top)
            self.next_frame()
            for row in self.css("#packets [data-frame]"):
                seen[int(row.get_attribute("data-frame"))] = int(row.value_of_css_property("top")[:-2])
            if at_end:
                break
            top += 250
        frames = [n for n, _ in sorted(seen.items(), key=lambda kv: kv[1])]
        self.assertEqual(len(frames), total)
        return frames

    def select_frame(self, number):
        self.b.execute_script(
            "document.getElementById('packets').scrollTop = (arguments[0] - 1) * 20;"
            "document.getElementById('packets').dispatchEvent(new Event('scroll'));", number)
        self.next_frame()
        self.css('#packets [data-frame="%d"]' % number)[0].click()

    def test_1_row_count(self):
        self.assertEqual(self.frames, 106)  # the demo session and the six frames after it
        self.assertEqual(int(self.css("#packets")[0].get_attribute("data-rows")), self.frames)
        self.assertEqual(self.shown_frames(), list(range(1, self.frames + 1)))

    def test_2_row_click_shows_tree_and_keys_move(self):
        self.select_frame(14)
        fields = [e.get_attribute("data-field") for e in self.css("#tree [data-field]")]
        for name in ("frame.number", "ip.src", "sctp.srcport", "v5ua", "v5ua.msg_type_id"):
            self.assertIn(name, fields)
        number = self.css('#tree [data-field="frame.number"] .txt')[0].text
        self.assertEqual(number, "Frame Number: 14")
        self.css("#packets")[0].send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.css("#packets .selected")[0].get_attribute("data-frame"), "15")
        self.assertEqual(self.css('#tree [data-field="frame.number"] .txt')[0].text, "Frame Number: 15")
        # Collapsing an item hides its children.
        ip = self.css('#tree [data-field="ip"]')[0]
        ip.find_element(By.CSS_SELECTOR, ".tog").click()
        self.assertFalse(self.css('#tree [data-field="ip.src"]')[0].is_displayed())

    def highlighted(self):
        return sorted(int(e.get_attribute("data-offset")) for e in self.css("#bytes .hl"))

    def test_3_item_highlights_exactly_its_bytes(self):
        self.select_frame(14)
        cases = [("ip.src", 26, 4), ("sctp.srcport", 34, 2), ("v5ua.msg_length", 82, 4), ("eth.dst", 0, 6)]
        for field, offset, length in cases:
            with self.subTest(field=field):
                item = self.css('#tree [data-field="%s"]' % field)[0]
                self.assertEqual((item.get_attribute("data-offset"), item.get_attribute("data-length")),
                                 (str(offset), str(length)))
                item.find_element(By.CSS_SELECTOR, ".txt").click()
                self.assertEqual(self.highlighted(), list(range(offset, offset + length)))
                self.assertIn(field + " == ", item.find_element(By.CSS_SELECTOR, ".line").get_attribute("title"))

    def test_4_byte_click_selects_its_item(self):
        self.select_frame(14)
        for offset, field in ((27, "ip.src"), (35, "sctp.srcport"), (81, "v5ua.msg_type_id")):
            with self.subTest(offset=offset):
                self.css('#bytes [data-offset="%d"]' % offset)[0].click()
                chosen = self.css("#tree .item.selected")
                self.assertEqual(len(chosen), 1)
                self.assertEqual(chosen[0].get_attribute("data-field"), field)
                start = int(chosen[0].get_attribute("data-offset"))
                self.assertEqual(self.highlighted(),
                                 list(range(start, start + int(chosen[0].get_attribute("data-length")))))

    def test_4b_reassembled_message_shows_its_buffer(self):
        self.select_frame(75)
        self.assertGreater(len(self.css("#bytes-tabs button")), 1)
        v5ua = [e for e in self.css('#tree [data-field="v5ua"]') if e.get_attribute("data-source") != "0"][0]
        self.assertIn("reassembled", v5ua.find_element(By.CSS_SELECTOR, ".line").text)
        v5ua.find_element(By.CSS_SELECTOR, ".txt").click()
        self.assertEqual(self.css("#bytes")[0].get_attribute("data-source"), v5ua.get_attribute("data-source"))
        length = int(v5ua.get_attribute("data-length"))
        self.assertGreater(length, 1500)  # longer than any one frame
        self.assertEqual(self.highlighted(), list(range(0, length)))

    def test_5_filter_narrows_rows_and_errors_show_column(self):
        with open(FILTER_CASES) as f:
            cases = [c for c in json.load(f) if "frames" in c][:6]
        use_analyser = analyser_has_display_filter()
        for case in cases:
            with self.subTest(filter=case["filter"]):
                self.set_filter(case["filter"])
                want = analyser_frames(case["filter"], self.capture) if use_analyser else case["frames"]
                self.assertEqual(self.css("#filter-error")[0].text, "")
                self.assertEqual(self.shown_frames(), want)
        self.set_filter('v5ua.msg_class == "unknown text"')
        error = self.css("#filter-error")[0].text
        self.assertTrue(error.startswith("column 19: "), error)
        self.assertIn("v5ua.msg_class (unsigned 8-bit)", error)
        self.assertEqual(self.shown_frames(), want)  # a broken filter leaves the rows as they were

    def test_6_flow_arrow_selects_its_frame(self):
        arrows = self.css("#flow svg [data-frame]")
        self.assertGreater(len(arrows), 50)
        numbers = [int(a.get_attribute("data-frame")) for a in arrows]
        self.assertEqual(numbers, sorted(numbers))  # time order
        target = [a for a in arrows if a.get_attribute("data-frame") == "62"][0]
        self.assertIn("SETUP", target.text)
        self.b.execute_script("arguments[0].scrollIntoView()", target)
        target.click()
        self.assertEqual(self.css("#packets .selected")[0].get_attribute("data-frame"), "62")
        self.assertEqual(self.css('#tree [data-field="frame.number"] .txt')[0].text, "Frame Number: 62")
        # The selector keeps one layer 3 address: every arrow left carries it.
        select = self.css("#flow-select")[0]
        option = [o for o in select.find_elements(By.TAG_NAME, "option") if o.text.startswith("address 5 ")][0]
        option.click()
        kept = self.css("#flow svg [data-frame]")
        self.assertTrue(0 < len(kept) < len(arrows))
        for a in kept:
            self.assertIn("L3 address 5", a.find_element(By.TAG_NAME, "title").get_attribute("textContent"))
        select.find_elements(By.TAG_NAME, "option")[0].click()

    def page_requests(self):
        """{request id: [url, reason it was blocked or None]} of the page's document,
        from the browser's log since the last call (the browser's own pages
        before the report are not the report's)."""
        requests = {}
        for entry in self.b.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            params = message["params"]
            if message["method"] == "Network.requestWillBeSent" and params.get("documentURL") == self.page_url:
                requests[params["requestId"]] = [params["request"]["url"], None]
            elif message["method"] == "Network.loadingFailed" and params["requestId"] in requests:
                requests[params["requestId"]][1] = params.get("blockedReason")
        return requests

    def test_7_no_network_request(self):
        # Runs after the tests above have used every pane.
        urls = [url for url, _ in self.page_requests().values()]
        self.assertEqual(urls, [self.page_url])
        # Even a script the page did not bring is refused by its policy.
        blocked = self.b.execute_script(
            "return new Promise(done => {"
            " document.addEventListener('securitypolicyviolation', e => done(e.blockedURI), {once: true});"
            " const s = document.createElement('script'); s.src = 'http://127.0.0.1:9/x.js';"
            " document.body.appendChild(s); })")
        self.assertTrue(blocked.startswith("http://127.0.0.1"), blocked)
        self.assertEqual(list(self.page_requests().values()), [["http://127.0.0.1:9/x.js", "csp"]])
        errors = [e for e in self.b.get_log("browser") if e["level"] == "SEVERE" and "127.0.0.1" not in e["message"]]
        self.assertEqual(errors, [])

    def test_8_statistics_counts_by_type(self):
        stats = self.css("#stats")[0]
        self.assertIn("by_type", stats.text)
        rows = stats.find_elements(By.CSS_SELECTOR, "table")[0].find_elements(By.TAG_NAME, "tr")
        counts = {r.find_elements(By.TAG_NAME, "td")[2].text: int(r.find_elements(By.TAG_NAME, "td")[3].text)
                  for r in rows[1:]}
        summary = run(ANALYSER, "-r", self.capture)
        self.assertEqual(counts["ASP up"], summary.count(" ASP up ") - summary.count(" ASP up ack"))
        self.assertGreater(len(stats.find_elements(By.CSS_SELECTOR, "svg .bar")), 0)

    def test_9_layer3_counts_grouped_as_the_statistic(self):
        """The page's own by_layer3 table (from the frames it holds) is -z v5ua,msgs's."""
        document = json.loads(run(ANALYSER, "-q", "-z", "v5ua,msgs", "--stats-json", "-", "-r", self.capture))
        want = [[r["protocol"], str(r["msg_type"]), r["name"], str(r["count"])]
                for r in document["statistics"]["v5ua,msgs"]["by_layer3"]]
        self.assertIn("ISDN", [w[0] for w in want])
        table = [t for t in self.css("#stats .stat") if t.find_element(By.TAG_NAME, "h3").text == "v5ua,msgs: by_layer3"][0]
        rows = table.find_elements(By.CSS_SELECTOR, "tr")
        self.assertEqual([th.text for th in rows[0].find_elements(By.TAG_NAME, "th")], ["protocol", "msg_type", "name", "count"])
        got = [[td.get_attribute("textContent") for td in r.find_elements(By.TAG_NAME, "td")] for r in rows[1:]]
        self.assertEqual(got, want)


class PageFilterAgainstTable(unittest.TestCase):
    """The page's evaluator against every expression of the shared table."""

    def test_every_expression(self):
        report = os.path.join(WORK, "report-demo.html")
        run(ANALYSER, "-r", DEMO_CAPTURE, "--html", report)
        with open(FILTER_CASES) as f:
            cases = json.load(f)
        use_analyser = analyser_has_display_filter()
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                wait_until_ready(browser)
                for case in cases:
                    with self.subTest(filter=case["filter"]):
                        got = browser.execute_script("return window.v5uaReport.filterFrames(arguments[0])",
                                                     case["filter"])
                        if "error_column" in case:
                            want = analyser_error_column(case["filter"], DEMO_CAPTURE) if use_analyser \
                                else case["error_column"]
                            self.assertEqual(got.get("column"), want, got)
                            self.assertEqual(got.get("message"), case["error"])
                        else:
                            self.assertNotIn("message", got)
                            want = analyser_frames(case["filter"], DEMO_CAPTURE) if use_analyser else case["frames"]
                            self.assertEqual(got["frames"], want)
            finally:
                browser.quit()


def crc32c(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def write_text_interface_capture(path, texts):
    """One Establish request a frame, each with a text interface identifier
    of the given bytes, over Ethernet/IPv4/SCTP in a pcap file."""
    frames = []
    for n, text in enumerate(texts):
        parameter = struct.pack(">HH", 3, 4 + len(text)) + text + b"\0" * (-len(text) % 4)
        efa = struct.pack(">HHI", 5, 8, 0x00031FF0)
        message = struct.pack(">BBBBI", 1, 0, 9, 5, 8 + len(parameter) + len(efa)) + parameter + efa
        chunk = struct.pack(">BBHIHHI", 0, 3, 16 + len(message), n + 1, 0, n, 6) + message
        chunk += b"\0" * (-len(chunk) % 4)
        sctp = struct.pack(">HHII", 2905, 10001, 0x11223344, 0) + chunk
        sctp = sctp[:8] + struct.pack("<I", crc32c(sctp)) + sctp[12:]
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(sctp), 0, 0x4000, 64, 132, 0,
                         bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2]))
        total = sum(struct.unpack(">10H", ip))
        total = (total & 0xFFFF) + (total >> 16)
        ip = ip[:10] + struct.pack(">H", ~((total & 0xFFFF) + (total >> 16)) & 0xFFFF) + ip[12:] + sctp
        frames.append(bytes(6) + bytes([2, 0, 0, 0, 0, 1]) + b"\x08\x00" + ip)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, frame in enumerate(frames):
            f.write(struct.pack("<IIII", 1000 + n, 0, len(frame), len(frame)) + frame)


class PageFilterOnTextsThatAreNotAscii(unittest.TestCase):
    """The page reads texts as -Y does: UTF-8 code points, an invalid byte
    matched by nothing; its matcher takes (?i) and \\x{...}; a long || chain
    is no deep stack."""

    def test_page_and_analyser_agree(self):
        capture = os.path.join(WORK, "texts.pcap")
        write_text_interface_capture(capture, [b"\xc3\xbf", b"\xff", b"a\xc3\xa9b", b"a\xe2\x80\xa8b",
                                               b"SCRIPT", b"x\xffy", b"\x1b[2J"])
        report = os.path.join(WORK, "report-texts.html")
        run(ANALYSER, "-r", capture, "--html", report)
        field = "v5ua.text_interface_identifier"
        patterns = ["(?i)script", "\\x{2028}", "\\xff", "\\w\\W\\w", "^\\W$", "^.$", "x.y", "\u00ff",
                    "\\x{e9}", "(?i)\u00c9", "[\\x{80}-\\x{10ffff}]", "\\e\\[", "^(\\w+\\s?)+$"]
        filters = [field + " matches " + json.dumps(p, ensure_ascii=False) for p in patterns]
        filters += [field + ' == "\u00ff"', field + ' contains "\\xc3"',
                    " || ".join(["q931"] * 15000 + ["frame.number == 2"])]
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                wait_until_ready(browser)
                for expression in filters:
                    with self.subTest(filter=expression[:80]):
                        got = browser.execute_script("return window.v5uaReport.filterFrames(arguments[0])",
                                                     expression)
                        self.assertNotIn("message", got)
                        self.assertEqual(got["frames"], analyser_frames(expression, capture))
            finally:
                browser.quit()


class PageTreesAgainstJson(unittest.TestCase):
    """Every frame's tree as the page rebuilds it from its compact data equals
    the analyser's -T json tree: texts, fields, offsets and lengths; also when
    the report holds only 4 KiB of item keys and lists in memory, so that its
    subtrees are found across generations of keys and its lists come back
    from the temporary file."""

    def test_every_frame_of_the_demo(self):
        # The report has the expert view on: the trees carry its items as -V --expert shows them.
        packets = json.loads(run(ANALYSER, "-r", DEMO_CAPTURE, "-T", "json", "--expert"))
        for held in (None, "4096"):
            with self.subTest(held_bytes=held):
                report = os.path.join(WORK, "report-demo-trees-%s.html" % (held or "default"))
                env = dict(os.environ)
                if held:
                    env["V5UA_REPORT_HELD_BYTES"] = held
                subprocess.run([ANALYSER, "-r", DEMO_CAPTURE, "--html", report], check=True, env=env)
                self.check_trees(report, packets)

    def check_trees(self, report, packets):
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                for packet in packets:
                    want = []
                    stack = [(1, n) for n in reversed(packet["tree"])]
                    while stack:
                        depth, n = stack.pop()
                        want.append([depth, n["field"], n["text"], n["offset"], n["length"]])
                        stack += [(depth + 1, c) for c in reversed(n["children"])]
                    got = browser.execute_script("return window.v5uaReport.frameItems(arguments[0])",
                                                 packet["number"])
                    self.assertEqual([g[:5] for g in got], want, "frame %d" % packet["number"])
            finally:
                browser.quit()


def next_frame(browser):
    browser.execute_script("return new Promise(r => requestAnimationFrame(() => r()))")


def findings_rows(browser):
    """Every row of the virtualised findings list as (frame, [cell texts]),
    scrolling it from top to bottom."""
    seen = {}
    top = 0
    while True:
        at_end = browser.execute_script(
            "const p = document.getElementById('findings'); p.scrollTop = arguments[0];"
            "p.dispatchEvent(new Event('scroll'));"
            "return p.scrollTop + p.clientHeight >= p.scrollHeight - 1", top)
        next_frame(browser)
        drawn = browser.execute_script(
            "return [...document.querySelectorAll('#findings .row[data-index]')].map(r =>"
            " [Number(r.dataset.index), Number(r.dataset.frame), [...r.children].map(c => c.textContent)])")
        for index, frame, cells in drawn:
            seen[index] = (frame, cells)
        if at_end:
            break
        top += 400
    return [seen[i] for i in sorted(seen)]


def finding_row(browser, index):
    """The findings list's row `index`, scrolled into the list's view."""
    browser.execute_script(
        "const p = document.getElementById('findings'); p.scrollTop = arguments[0] * 20;"
        "p.dispatchEvent(new Event('scroll'));", index)
    next_frame(browser)
    return browser.find_element(By.CSS_SELECTOR, '#findings .row[data-index="%d"]' % index)


def list_cells(browser, number):
    """The packet list's headings and the cells of frame `number`'s row."""
    browser.execute_script(
        "const p = document.getElementById('packets'); p.scrollTop = (arguments[0] - 1) * 20;"
        "p.dispatchEvent(new Event('scroll'));", number)
    next_frame(browser)
    heads = [s.get_attribute("textContent") for s in browser.find_elements(By.CSS_SELECTOR, "#list-head span")]
    row = browser.find_element(By.CSS_SELECTOR, '#packets [data-frame="%d"]' % number)
    return heads, [s.get_attribute("textContent") for s in row.find_elements(By.TAG_NAME, "span")]


ASP_UP = bytes.fromhex("0100030100000008")
ERROR = bytes.fromhex("0100000000000010000c000800000002")  # Error, code 2


def loopback_capture(path, message=ASP_UP, count=1):
    """`count` frames of one V5UA message each (TSN 1 onwards), from
    127.0.0.1:2905 to 127.0.0.1:10001 over Ethernet: source and destination
    addresses equal, told apart by their ports."""
    import struct
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
        for i in range(count):
            chunk = struct.pack(">BBHIHHI", 0, 3, 16 + len(message), 1 + i, 0, i % 65536, 6) + message
            sctp = struct.pack(">HHII", 2905, 10001, 1, 0) + chunk
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(sctp), 1, 0, 64, 132, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1])) + sctp
            frame = bytes(6) + bytes(6) + b"\x08\x00" + ip
            f.write(struct.pack("<IIII", 1700000000 + i, 0, len(frame), len(frame)) + frame)


class PacketListColumns(unittest.TestCase):
    """The packet list has the summary line's columns: the layer 3 column by
    default, --columns and -t followed, and ports where the two addresses are
    equal, as the summary line shows them."""

    def open(self, browser, report):
        browser.get("file://" + report)
        wait_until_ready(browser)

    def test_columns_follow_the_command_line(self):
        default = os.path.join(WORK, "report-columns-default.html")
        run(ANALYSER, "-r", DEMO_CAPTURE, "--html", default)
        layer3 = run(ANALYSER, "-r", DEMO_CAPTURE, "-T", "fields", "-e", "col.layer3").split("\n")
        chosen = os.path.join(WORK, "report-columns-chosen.html")
        run(ANALYSER, "-r", DEMO_CAPTURE, "--html", chosen, "--columns", "no,time,v5ua.msg_type_id", "-t", "ud")
        times = run(ANALYSER, "-r", DEMO_CAPTURE, "-T", "fields", "-e", "col.time", "-t", "ud").split("\n")
        lines = run(ANALYSER, "-r", DEMO_CAPTURE, "--columns", "no,v5ua.msg_type_id").splitlines()
        types = [(line.strip().split(None, 1) + [""])[1].strip() for line in lines]
        loopback = os.path.join(WORK, "report-loopback.pcap")
        loopback_capture(loopback)
        loopback_report = os.path.join(WORK, "report-loopback.html")
        run(ANALYSER, "-r", loopback, "--html", loopback_report)
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                self.open(browser, default)
                for number in (1, 14, 62, 75, 106):
                    with self.subTest(report="default", frame=number):
                        heads, cells = list_cells(browser, number)
                        self.assertEqual(heads, ["No.", "Time", "Source", "Destination", "Protocol", "Length",
                                                 "Info", "Layer 3"])
                        self.assertEqual(cells[0], str(number))
                        self.assertEqual(cells[-1], layer3[number - 1])
                self.assertTrue(any(layer3[n - 1] for n in (14, 62)), layer3[:70])
                self.open(browser, chosen)
                for number in (1, 14, 62, 106):
                    with self.subTest(report="--columns no,time,v5ua.msg_type_id -t ud", frame=number):
                        heads, cells = list_cells(browser, number)
                        self.assertEqual(heads, ["No.", "Time", "v5ua.msg_type_id"])
                        self.assertEqual(cells, [str(number), times[number - 1], types[number - 1]])
                self.assertIn("2024-03-01", times[0])
                self.open(browser, loopback_report)
                heads, cells = list_cells(browser, 1)
                self.assertEqual(cells[2:4], ["127.0.0.1:2905", "127.0.0.1:10001"])
                self.assertEqual(cells[4], "V5UA")
                browser.save_screenshot(os.path.join(SHOTS, "columns.png"))
            finally:
                browser.quit()


class VirtualisedFindings(unittest.TestCase):
    """A report with many findings draws only the findings rows in view, and
    every one can be scrolled to."""

    def test_rows_in_view_only(self):
        capture = os.path.join(WORK, "report-many-errors.pcap")
        loopback_capture(capture, ERROR, 2000)
        inputs = ["-r", capture]
        report = os.path.join(WORK, "report-many-findings.html")
        run(ANALYSER, *inputs, "--html", report)
        table = run(ANALYSER, "-q", "-z", "expert", *inputs)
        want = [int(m.group(1)) for m in re.finditer(r"^\s+(\d+) \S+Z\s+(?:error|warning|note)\s", table, re.M)]
        self.assertEqual(len(want), 2000)  # each Error a finding
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                wait_until_ready(browser)
                scroller = browser.find_element(By.ID, "findings")
                self.assertEqual(int(scroller.get_attribute("data-rows")), len(want))
                drawn = len(browser.find_elements(By.CSS_SELECTOR, "#findings .row"))
                self.assertLess(drawn, 60)
                self.assertEqual([frame for frame, _ in findings_rows(browser)], want)
                last = finding_row(browser, len(want) - 1)
                browser.execute_script("arguments[0].scrollIntoView()", last)
                last.click()
                self.assertEqual(browser.find_element(By.CSS_SELECTOR, "#packets .selected").get_attribute("data-frame"),
                                 str(want[-1]))
            finally:
                browser.quit()


class ExpertPanel(unittest.TestCase):
    """The findings panel of the demo's report lists what -z expert prints,
    and a row selects its frame, whose tree holds the Expert Info item."""

    def test_findings_of_the_demo(self):
        report = os.path.join(WORK, "report-demo-expert.html")
        run(ANALYSER, "-r", DEMO_CAPTURE, "--html", report)
        table = run(ANALYSER, "-q", "-z", "expert", "-r", DEMO_CAPTURE)
        want = [(int(m.group(1)), m.group(2)) for m in
                re.finditer(r"^\s+(\d+) \S+Z\s+(?:error|warning|note)\s+(\S+)", table, re.M)]
        self.assertTrue(any(frame >= 101 for frame, _ in want), table)  # the demo's planted faults
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                wait_until_ready(browser)
                got = [(frame, cells[3]) for frame, cells in findings_rows(browser)]
                self.assertEqual(got, want)
                counts = browser.find_element(By.ID, "expert").text
                self.assertIn("counts by severity", counts)
                self.assertIn("counts by code", counts)
                for frame, code in (want[0], want[-2]):
                    with self.subTest(frame=frame):
                        row = finding_row(browser, want.index((frame, code)))
                        browser.execute_script("arguments[0].scrollIntoView()", row)
                        row.click()
                        selected = browser.find_elements(By.CSS_SELECTOR, "#packets .selected")
                        self.assertEqual([s.get_attribute("data-frame") for s in selected], [str(frame)])
                        info = browser.find_elements(By.CSS_SELECTOR, '#tree [data-field="expert"]')
                        self.assertEqual(len(info), 1)
                        self.assertIn("Expert Info", info[0].text)
                        codes = [e.text for e in browser.find_elements(
                            By.CSS_SELECTOR, '#tree [data-field="expert.code"] .txt')]
                        self.assertIn("Code: " + code, codes)
                browser.save_screenshot(os.path.join(SHOTS, "expert.png"))
            finally:
                browser.quit()


class TruncatedReport(unittest.TestCase):
    """Beyond --html-max-frames the page holds the first frames and says so;
    the statistics asked for with -z are shown too."""

    def test_first_frames_and_a_notice(self):
        report = os.path.join(WORK, "report-first-30.html")
        result = subprocess.run([ANALYSER, "-r", DEMO_CAPTURE, "--html", report, "--html-max-frames", "30",
                                 "-z", "v5ua,links", "-z", "v5ua,ports"], capture_output=True, text=True,
                                check=True)
        self.assertIn("holds the first 30 frames", result.stderr)
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                browser.get("file://" + report)
                self.assertEqual(browser.find_element(By.ID, "packets").get_attribute("data-rows"), "30")
                notice = browser.find_element(By.ID, "notice")
                self.assertTrue(notice.is_displayed())
                self.assertIn("first 30 frames", notice.text)
                # The -z tables of the run come with the page's own counts.
                wait_until_ready(browser)
                stats = browser.find_element(By.ID, "stats").text
                self.assertIn("v5ua,links: links", stats)
                # The expert view's ports table is in the document the page embeds.
                self.assertIn("v5ua,ports: ports", stats)
                self.assertIn("v5ua,msgs: by_type", stats)
                # A value not known (a JSON null: no path state for a Control port) reads "-", as in
                # the text table; "null" would be the PSTN state of that name.
                self.assertIn("Control 0 4 0 0 0 - unknown", stats)
                browser.save_screenshot(os.path.join(SHOTS, "truncated.png"))
            finally:
                browser.quit()


if __name__ == "__main__":
    try:
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
