#!/bin/sh
# make-demo-library.sh: builds the demo music library that tunoka-service serves when it is
# started without --library.
#
# Every song here is ours: a short melody (3 to 8 seconds) synthesised by the Python snippet
# below, encoded with ffmpeg (MP3 through libmp3lame, WMA and ASF through wmav2) and tagged with
# invented singers, titles and albums (ID3v2.3 for MP3, ASF tags for WMA/ASF). The lyric files
# beside some songs (.lrc with [mm:ss.xx] time tags, .txt plain) are written by this script too,
# in UTF-8. One song is left without tags on purpose, so that the service's file-name fallback
# has something to show.
#
# Needs: sh, python3 (standard library only) and ffmpeg. Only generating needs them: the
# generated files are kept in the repository, and building, running and testing never call this.
#
# Usage: sh make-demo-library.sh      (from anywhere; writes beside itself)
# Running it again rewrites the same files with the same content (ffmpeg runs in bit-exact mode,
# without encoder version tags); files that are not its own are left alone.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

for tool in python3 ffmpeg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "make-demo-library.sh: $tool is needed (apt-get install $tool)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# --- Melodies -------------------------------------------------------------------------------
# Each melody: tempo (beats per minute) and notes as MIDI number:beats ("r" is a rest). A soft
# organ-like tone (a few harmonics, attack and release ramps) over a quiet root-note drone.
python3 - "$work" <<'PY'
import math, struct, sys, wave

RATE = 22050
out = sys.argv[1]

MELODIES = {
    "rain-street":   (104, "69:1 67:1 64:1 67:1 69:2 72:1 69:1 67:2 64:2", 57),
    "paper-plane":   (120, "72:1 74:1 76:1 79:1 76:1 74:1 72:2 74:1 76:1 72:2", 60),
    "summer-letter": (104, "67:1 69:1 72:2 74:1 72:1 69:1 67:1 64:2 67:2", 55),
    "two-cities":    (120, "64:1 67:1 71:1 69:2 67:1 64:1 62:1 64:3", 52),
    "paper-boats":   (112, "62:1 66:1 69:1 74:2 73:1 71:1 69:2 66:1 62:2", 50),
    "blue-window":   (92,  "65:1 69:1 72:1 77:1 76:2 72:1 69:2", 53),
    "lantern":       (126, "60:1 64:1 67:1 72:1 67:1 64:1 60:2", 48),
    "stone-lane":    (104, "69:1 72:1 74:1 76:2 74:1 72:1 69:2 67:1 69:2", 57),
    "moon-river":    (100, "64:2 67:1 69:1 72:2 69:1 67:1 64:2", 52),
    "coffee":        (132, "67:1 71:1 74:1 71:1 72:1 76:1 74:2 r:1 67:1 71:1 67:2", 55),
    "slow-train":    (84,  "57:1 60:1 64:1 62:1 60:2 57:1 55:1 57:2", 45),
    "morning-etude": (140, "60:1 62:1 64:1 65:1 67:1 69:1 71:1 72:2 71:1 69:1 67:1 65:1 64:1 62:1 60:2", 48),
}

def freq(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)

for name, (bpm, notes, drone) in MELODIES.items():
    beat = 60.0 / bpm
    samples = []
    for token in notes.split():
        pitch, beats = token.split(":")
        n = int(round(float(beats) * beat * RATE))
        if pitch == "r":
            samples.extend([0.0] * n)
            continue
        f = freq(int(pitch))
        ramp = min(int(0.02 * RATE), n // 4)
        for i in range(n):
            t = i / RATE
            tone = (math.sin(2 * math.pi * f * t) + 0.35 * math.sin(4 * math.pi * f * t)
                    + 0.15 * math.sin(6 * math.pi * f * t))
            env = 1.0
            if i < ramp:
                env = i / ramp
            elif i > n - 4 * ramp:
                env = max(0.0, (n - i) / (4 * ramp))
            samples.append(0.45 * env * tone)
    # Half a second of fading drone after the last note.
    samples.extend([0.0] * int(0.5 * RATE))
    fd = freq(drone)
    total = len(samples)
    fade = int(0.3 * RATE)
    frames = bytearray()
    for i, s in enumerate(samples):
        t = i / RATE
        d = 0.12 * math.sin(2 * math.pi * fd * t)
        v = s + d
        if i < fade:
            v *= i / fade
        elif i > total - fade:
            v *= (total - i) / fade
        frames += struct.pack("<h", max(-32767, min(32767, int(v * 32767 * 0.8))))
    with wave.open(f"{out}/{name}.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
PY

# --- Encoding and tags ----------------------------------------------------------------------
# song MELODY OUTPUT TITLE ARTIST ALBUM
song() {
    melody=$1 output=$2 title=$3 artist=$4 album=$5
    mkdir -p "$(dirname "$output")"
    case "$output" in
    *.mp3) codec="-c:a libmp3lame -b:a 48k -ar 22050 -id3v2_version 3 -write_xing 1 -f mp3" ;;
    *.wma | *.asf) codec="-c:a wmav2 -b:a 48k -ar 22050 -f asf" ;;
    *) echo "make-demo-library.sh: no encoding for $output" >&2; exit 1 ;;
    esac
    if [ -n "$title" ]; then
        # shellcheck disable=SC2086
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/$melody.wav" -map_metadata -1 \
            -fflags +bitexact -flags:a +bitexact $codec \
            -metadata title="$title" -metadata artist="$artist" -metadata album="$album" \
            "$work/out" && mv "$work/out" "$output"
    else
        # No tags at all: no ID3 block, so the service falls back to the file name.
        # shellcheck disable=SC2086
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/$melody.wav" -map_metadata -1 \
            -fflags +bitexact -flags:a +bitexact $codec -write_id3v2 0 \
            "$work/out" && mv "$work/out" "$output"
    fi
}


song rain-street   "林夏/林夏 - 雨后的街.mp3"                 "雨后的街"           "林夏"             "雨后"
song paper-plane   "林夏/纸飞机.mp3"                           "纸飞机"             "林夏"             "雨后"
song summer-letter "林夏/夏日信笺.wma"                         "夏日信笺"           "林夏"             "夏日信笺"
song two-cities    "合唱 Duets/Two Cities.mp3"                 "Two Cities 双城"    "林夏 & Mira Hale" "Duets"
song paper-boats   "Mira Hale/Mira Hale - Paper Boats.mp3"     "Paper Boats"        "Mira Hale"        "Harbor Songs"
song blue-window   "Mira Hale/Blue Window.mp3"                 "Blue Window"        "Mira Hale"        "Harbor Songs"
song lantern       "Mira Hale/Lantern Street.mp3"              "Lantern Street"     "Mira Hale"        "Harbor Songs"
song stone-lane    "周小岚/青石巷.mp3"                         "青石巷"             "周小岚"           "江南小调"
song moon-river    "周小岚/月光河.mp3"                         "月光河"             "周小岚"           "江南小调"
song coffee        "Juniper Lane/Coffee at Noon.mp3"           "Coffee at Noon"     "Juniper Lane"     "Small Hours"
song slow-train    "Juniper Lane/Juniper Lane - Slow Train Home.asf" "Slow Train Home" "Juniper Lane" "Small Hours"
song morning-etude "晨光练习曲 demo.mp3"                       ""                   ""                 ""

# --- Lyrics ---------------------------------------------------------------------------------
cat >"林夏/林夏 - 雨后的街.lrc" <<'EOF'
[ti:雨后的街]
[ar:林夏]
[al:雨后]
[00:00.20]雨停了 街灯一盏一盏亮
[00:01.40]积水里住着另一座城
[00:02.60]你的伞还靠在我门旁
[00:03.80]我替它等一个晴天
[00:05.00]雨后的街 慢慢走回家
EOF

cat >"林夏/纸飞机.txt" <<'EOF'
纸飞机

把没说的话折成纸飞机
从六楼的窗口放出去
它绕过晾衣绳和梧桐
落在你放学的路上
EOF

cat >"林夏/夏日信笺.lrc" <<'EOF'
[ti:夏日信笺]
[ar:林夏]
[00:00.30]蝉声写满了整个七月
[00:01.60]我把风装进信封
[00:02.90]贴上一枚橘子色的邮票
[00:04.20]寄给还没到的秋天
EOF

cat >"合唱 Duets/Two Cities.lrc" <<'EOF'
[ti:Two Cities 双城]
[ar:林夏 & Mira Hale]
[00:00.10]Two cities and one river
[00:01.20]你在东岸 我在西岸
[00:02.30]The same moon on the water
[00:03.40]同一首歌 两种口音
[00:04.50]Meet me where the bridges end
EOF

cat >"Mira Hale/Mira Hale - Paper Boats.lrc" <<'EOF'
[ti:Paper Boats]
[ar:Mira Hale]
[al:Harbor Songs]
[00:00.20]We folded all our letters into paper boats
[00:01.50]And sent them down the gutter to the sea
[00:02.80]Some of them sank and some of them floated
[00:04.10]One of them came back to me
EOF

cat >"Mira Hale/Blue Window.txt" <<'EOF'
Blue Window

There is a blue window on the second floor
Where the afternoon goes to sleep
I counted the pigeons, I counted the doors
I counted the promises you keep
EOF

cat >"周小岚/青石巷.lrc" <<'EOF'
[ti:青石巷]
[ar:周小岚]
[al:江南小调]
[00:00.30]青石巷口 油纸伞
[00:01.70]檐下的雨 落了三年
[00:03.10]卖花的人 换了吆喝
[00:04.50]我还在等 那一声船
EOF

cat >"Juniper Lane/Coffee at Noon.lrc" <<'EOF'
[ti:Coffee at Noon]
[ar:Juniper Lane]
[00:00.10]Coffee at noon and the radio on
[00:01.00]Nobody's hurried, the morning is gone
[00:01.90]Sugar and sunlight and nothing to do
[00:02.80]Coffee at noon, and a table for two
EOF

echo "demo library written to $here"
