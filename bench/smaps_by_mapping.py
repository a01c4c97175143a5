#!/usr/bin/env python3
"""Resident memory of a running process, grouped by what is mapped (from /proc/PID/smaps).

    bench/smaps_by_mapping.py PID [--files]

Groups: Qt libraries, QtMultimedia (and its GStreamer back end), the SIP library and its media
plugins, FFmpeg and the codec libraries the media library needs, ICU (code and data), fonts, other shared libraries, heap (brk and anonymous
mappings), thread stacks, the program itself; then how much of the whole is anonymous and how much file-backed. --files
lists the largest mappings too.
"""
import re
import sys

GROUPS = [
    ("QtMultimedia + GStreamer", re.compile(r"libQt6Multimedia|/multimedia/|gstreamer|libgst|liborc")),
    ("Qt 5 (a media plugin's toolkit)", re.compile(r"libQt5")),
    ("Qt libraries + plugins", re.compile(r"libQt6|/qt6/plugins/|libQCoro")),
    ("SIP library + plugins", re.compile(r"liblinphone|libmediastreamer|libortp|libbelle|libbctoolbox|libbelr|libbzrtp|liblime|libsrtp|/mediastreamer/plugins|libsoci|libxerces|libjsoncpp|libsrtp2|libspeex|libopus|libgsm|libbcg729|libspandsp|libbcmatroska|libbelcard|libmsopenh264|libturbojpeg|libGLEW|libX(v|ext)|brivane-sip-engine")),
    ("FFmpeg + video/image codecs", re.compile(r"libav(codec|format|util|device|filter)|libsw(scale|resample)|libpostproc|libvpx|libtheora|libopenh264|libjpeg|libv4l|libwebp|libtiff|libjxl|libhwy|libdav1d|libaom|librav1e|libSvtAv1|libx26[45]|libxvid|libvorbis|libogg|libmp3lame|libtwolame|libshine|libcodec2|libzvbi|libopenjp2|libva|libvdpau|libOpenCL|libmfx|libsnappy|libsoxr|libnuma|libLerc|libZXing")),
    ("ICU", re.compile(r"libicu")),
    ("TLS and crypto", re.compile(r"libcrypto|libssl|libgnutls|libnss|libnspr|libgcrypt|libmbed|libdecaf|libnettle|libhogweed|libsmime|libsoftokn|libfreebl|libplc4|libplds4")),
    ("fonts", re.compile(r"\.(ttf|otf|ttc|pfb)$|/fonts/|libfreetype|libfontconfig|libharfbuzz|\.cache-\d+$")),
    ("GL / X / Wayland", re.compile(r"libGL|libEGL|libgbm|libdrm|libxcb|libX11|libwayland|libxkb|mesa|dri/")),
    ("GLib, GIO, SVG, cairo, pango", re.compile(r"libglib|libgio|libgobject|libgmodule|librsvg|libcairo|libpango|libgdk_pixbuf|libpng")),
    ("program", re.compile(r"/brivane|/bench_|/tst_")),
]


def main():
    pid = sys.argv[1]
    show_files = "--files" in sys.argv
    totals = {}
    files = {}
    anonymous = 0
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = head[5] if len(head) > 5 else "[anon]"
                continue
            if head[0] == "Anonymous:":
                anonymous += int(head[1])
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
    # Written pages of a library's mappings count as anonymous, as the kernel counts them.
    print(f"{'  of which anonymous':32s} {anonymous / 1024:8.1f} MiB")
    print(f"{'  of which file-backed':32s} {(total - anonymous) / 1024:8.1f} MiB")
    if show_files:
        print()
        for n, kib in sorted(files.items(), key=lambda kv: -kv[1])[:40]:
            print(f"{kib / 1024:8.1f} MiB  {n}")


if __name__ == "__main__":
    main()
