#!/usr/bin/env python3
"""Opens a report in headless Chromium and prints the milliseconds from the
start of navigation until the packet list showed its first rows, and until
the flow and statistics were drawn too.
  bench/report_first_rows.py REPORT.html"""
import os
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

report = os.path.abspath(sys.argv[1])
with tempfile.TemporaryDirectory() as profile:
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage",
                "--user-data-dir=" + profile, "--window-size=1400,1000"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        browser.set_page_load_timeout(120)
        browser.set_script_timeout(300)
        browser.get("file://" + report)
        first = browser.execute_script("return window.v5uaReport.firstRowsAt")
        rows = browser.execute_script("return document.querySelectorAll('#packets [data-frame]').length")
        ready = browser.execute_script(
            "return new Promise(done => { const at = () => done(performance.now());"
            " document.body.dataset.ready ? at() : document.addEventListener('report-ready', at, {once: true}); })")
        print("%.0f %.0f %d" % (first, ready, rows))
    finally:
        browser.quit()
