#!/usr/bin/env python3
"""Resident memory of a running process, grouped by what is mapped (from /proc/PID/smaps).

    bench/smaps_by_mapping.py PID [--files]

Groups: Qt libraries, QtMultimedia (and its FFmpeg/GStreamer back end), the SIP library and its
media plugins, ICU (code and data), fonts, other shared libraries, heap (brk and anonymous
mappings), thread stacks, the program itself. --files lists the largest mappings too.
"""
import re
import sys

GROUPS = [
    ("QtMultimedia + back end", re.compile(r"libQt6Multimedia|/multimedia/|libav(codec|format|util|device|filter)|libsw(scale|resample)|libpostproc|gstreamer|libgst")),
    ("Qt 5 (a media plugin's toolkit)", re.compile(r"libQt5")),
    ("Qt libraries + plugins", re.compile(r"libQt6|/qt6/plugins/|libQCoro")),
    ("SIP library + plugins", re.compile(r"liblinphone|libmediastreamer|libortp|libbelle|libbctoolbox|libbelr|libbzrtp|liblime|libsrtp|/mediastreamer/plugins|libsoci|libxerces|libjsoncpp|libsrtp2|libspeex|libopus|libgsm|libvpx|libbv16|libmsopenh264|libopenh264|libturbojpeg|libjpeg|libv4l|libGLEW|libX(v|ext)")),
    ("ICU", re.compile(r"libicu")),
    ("TLS and crypto", re.compile(r"libcrypto|libssl|libgnutls|libnss|libnspr|libgcrypt|libmbed|libdecaf|libnettle|libhogweed|libsmime|libsoftokn|libfreebl")),
    ("fonts", re.compile(r"\.(ttf|otf|ttc|pfb)$|/fonts/|libfreetype|libfontconfig|libharfbuzz|\.cache-\d+$")),
    ("GL / X / Wayland", re.compile(r"libGL|libEGL|libgbm|libdrm|libxcb|libX11|libwayland|libxkb|mesa|dri/")),
    ("GLib, GIO, SVG, image codecs", re.compile(r"libglib|libgio|libgobject|libgmodule|librsvg|libcairo|libpango|libgdk_pixbuf|libpng|libwebp|libtiff|libjxl|libdav1d|libaom|librav1e|libSvtAv1|libx26[45]|libxvid|libtheora|libvorbis|libmp3lame|libtwolame|libshine|libcodec2|libzvbi|libopenjp2|libva|libvdpau|libOpenCL|libmfx|libsnappy")),
    ("program", re.compile(r"/brivane|/bench_|/tst_")),
]


def main():
    pid = sys.argv[1]
    show_files = "--files" in sys.argv
    totals = {}
    files = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = head[5] if len(head) > 5 else "[anon]"
                continue
            if head[0] != "Rss:":
                continue
            kib = int(head[1])
            if name in ("[heap]", "[anon]"):
                group = "heap (brk + anonymous)"
            elif name.startswith("[stack"):
                group = "stacks"
            elif name.startswith("["):
                group = "other kernel mappings"
            else:
                group = next((g for g, rx in GROUPS if rx.search(name)), "other libraries/files")
            totals[group] = totals.get(group, 0) + kib
            files[name] = files.get(name, 0) + kib
    total = sum(totals.values())
    for group, kib in sorted(totals.items(), key=lambda kv: -kv[1]):
        print(f"{group:32s} {kib / 1024:8.1f} MiB")
    print(f"{'total':32s} {total / 1024:8.1f} MiB")
    if show_files:
        print()
        for n, kib in sorted(files.items(), key=lambda kv: -kv[1])[:40]:
            print(f"{kib / 1024:8.1f} MiB  {n}")


if __name__ == "__main__":
    main()
