#!/usr/bin/env python3
"""`cmake --install` of a finished build, system-wide (DESTDIR, prefix /usr) and per user (prefix
~/.local), into a temporary folder: the tree holds exactly the program and its desktop files, the
desktop's own validators accept them, and the program starts from there and shows its window.

Usage: install_test.py CMAKE BUILD_DIR ARTIFACTS (where a failed start keeps its logs)
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import configparser
import functools
import os
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree

# The private desktop of the end-to-end cases, to start the installed program on.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "acceptance"))
import desktop  # noqa: E402

METAINFO = "share/metainfo/io.github.svirac.svirac.metainfo.xml"
DESKTOP = "share/applications/svirac.desktop"
PNG_ICON = "share/icons/hicolor/32x32/apps/svirac.png"
SVG_ICON = "share/icons/hicolor/scalable/apps/svirac.svg"
MANUAL = "share/man/man1/svirac.1"
# Written by update-desktop-database, which an install straight into its prefix runs.
MIME_CACHE = "share/applications/mimeinfo.cache"
EXPECTED_FILES = sorted(["bin/svirac", DESKTOP, PNG_ICON, SVG_ICON, METAINFO, MANUAL])
# What "Open With" must offer svirac for, and what it must not.
OPENED_TYPES = ["audio/mpeg", "audio/x-mpeg", "audio/mp3", "audio/x-mp3", "audio/mpeg3",
                "audio/wav", "audio/x-wav", "audio/vnd.wave", "audio/wave"]


class Failure(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def install(cmake, build, prefix, destdir):
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir:
        env["DESTDIR"] = destdir
    run([cmake, "--install", build, "--prefix", prefix], env=env)
    return os.path.join(destdir, prefix.lstrip("/")) if destdir else prefix


def installed_files(prefix):
    found = []
    for folder, _, files in os.walk(prefix):
        found += [os.path.relpath(os.path.join(folder, name), prefix) for name in files]
    return sorted(found)


def check_tree(prefix, staged):
    files = installed_files(prefix)
    expected = EXPECTED_FILES if staged else sorted(EXPECTED_FILES + [MIME_CACHE])
    if files != expected:
        raise Failure(f"installed {files}, expected {expected}")
    if not staged:
        with open(os.path.join(prefix, MIME_CACHE)) as cache:
            if "audio/mpeg=svirac.desktop;" not in cache.read().splitlines():
                raise Failure(f"{MIME_CACHE} does not give svirac.desktop for audio/mpeg")
    if not os.access(os.path.join(prefix, "bin/svirac"), os.X_OK):
        raise Failure("bin/svirac is not executable")


def check_desktop_entry(prefix, staged):
    path = os.path.join(prefix, DESKTOP)
    run(["desktop-file-validate", path])
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    section = entry["Desktop Entry"]
    expected = {"Type": "Application", "Name": "svirac", "GenericName": "Audio Player",
                "TryExec": "svirac", "Exec": "svirac %U", "StartupNotify": "true",
                "Icon": "svirac", "Categories": "AudioVideo;Audio;Player;"}
    wrong = {key: section.get(key) for key, value in expected.items() if section.get(key) != value}
    if wrong:
        raise Failure(f"svirac.desktop has {wrong}, expected {expected}")
    types = section.get("MimeType", "").split(";")
    missing = [t for t in OPENED_TYPES if t not in types]
    if missing or "inode/directory" in types:
        raise Failure(f"svirac.desktop's MimeType is {types}: missing {missing}, or a folder type")
    return types


def check_icons(prefix, staged):
    with open(os.path.join(prefix, PNG_ICON), "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise Failure(f"{PNG_ICON} is not a PNG")
    size = struct.unpack(">II", header[16:24])
    if size != (32, 32):
        raise Failure(f"{PNG_ICON} is {size[0]}x{size[1]}, expected 32x32")
    root = ElementTree.parse(os.path.join(prefix, SVG_ICON)).getroot()
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        raise Failure(f"{SVG_ICON} is not an SVG document (root {root.tag})")


def check_metainfo(prefix, staged):
    run(["appstreamcli", "validate", "--no-net", "--pedantic", os.path.join(prefix, METAINFO)])
    # The whole tree: the launchable desktop entry and the icon must be there too.
    run(["appstreamcli", "validate-tree", "--no-net", "--pedantic", prefix])
    component = ElementTree.parse(os.path.join(prefix, METAINFO)).getroot()
    launchable = component.findtext("launchable[@type='desktop-id']")
    if launchable != os.path.basename(DESKTOP):
        raise Failure(f"the metainfo launches {launchable!r}, expected svirac.desktop")
    for needed in ("description/p", "screenshots/screenshot/image", "content_rating",
                   "releases/release", "requires/display_length"):
        if component.find(needed) is None:
            raise Failure(f"the metainfo has no {needed}")
    controls = sorted(c.text for c in component.findall("supports/control"))
    internet = component.findtext("supports/internet")
    if controls != ["keyboard", "pointing"] or internet != "offline-only":
        raise Failure(f"the metainfo supports controls {controls} and internet {internet!r}")
    # The window is 271 x 460: the display must have room for it.
    lengths = {d.get("side", "shortest"): (d.get("compare", "ge"), int(d.text))
               for d in component.findall("requires/display_length")}
    if lengths != {"shortest": ("ge", 271), "longest": ("ge", 460)}:
        raise Failure(f"the metainfo requires display lengths {lengths}")
    media = [m.text for m in component.findall("provides/mediatype")]
    with open(os.path.join(prefix, DESKTOP)) as entry:
        desktop_types = next(line for line in entry if line.startswith("MimeType="))
    if media != desktop_types.strip()[len("MimeType="):].rstrip(";").split(";"):
        raise Failure(f"the metainfo's media types {media} are not the desktop entry's "
                      f"{desktop_types.strip()}")


def check_manual(prefix, staged):
    page = os.path.join(prefix, MANUAL)
    shown = run(["groff", "-man", "-Tutf8", "-ww", "-z", page]) if shutil.which("groff") else ""
    with open(page) as text:
        if ".SH SYNOPSIS" not in text.read():
            raise Failure(f"{MANUAL} has no synopsis")
    if shown.strip():
        raise Failure(f"groff warns about {MANUAL}: {shown}")


def check_starts(prefix, staged, artifacts):
    """The installed program starts from where it was put and maps its window, on a private X
    server and sound server, with nothing of the caller's session. A failure keeps the logs."""
    workdir = desktop.new_workdir(os.path.join(artifacts, "start"))
    try:
        with desktop.Desktop(workdir) as screen:
            desktop.Svirac(screen, os.path.join(prefix, "bin/svirac"), workdir).close()
    except desktop.Failure as failure:
        said = ""
        if os.path.exists(os.path.join(workdir, "svirac.log")):
            with open(os.path.join(workdir, "svirac.log"), errors="replace") as log:
                said = log.read()[-2000:]
        raise Failure(f"the installed bin/svirac: {failure}; it wrote: {said!r} "
                      f"(logs kept in {workdir})") from None
    desktop.remove_tree(workdir)


def main():
    cmake, build, artifacts = sys.argv[1:4]
    # prefix, DESTDIR ("" for none; a placeholder for the temporary folder), the checks
    checks = [check_tree, check_desktop_entry, check_icons, check_metainfo, check_manual]
    layouts = {
        "system-wide": ("/usr", "{tmp}/stage",
                        checks + [functools.partial(check_starts, artifacts=artifacts)]),
        "per user": ("{tmp}/home/.local", "", checks),
    }
    failed = False
    for name, (prefix, destdir, layout_checks) in layouts.items():
        tmp = tempfile.mkdtemp(prefix="svirac-install-")
        try:
            root = install(cmake, build, prefix.format(tmp=tmp), destdir.format(tmp=tmp))
            for check in layout_checks:
                check(root, staged=bool(destdir))
            print(f"PASS {name} install")
        except Failure as failure:
            print(f"FAIL {name} install: {failure}")
            failed = True
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
