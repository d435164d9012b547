"""The charts of the pages, as SVG: a set's median rounds, and the time ratios of one set or many,
a colour a set (runvell.shown_sets)."""
import math
import unicodedata
from html import escape  # quote=True by default: text and attribute values alike

from . import deliverables, processor
from .shown_sets import row_keys
from .texts import interval_text, number


def medians_chart(summary):
    """Every program's median round on a log scale, grouped by platform; the kernel's median as a tick."""
    programs = [p for p in summary["programs"] if p["median_round_ms"] and p["kernel_median_ms"]]
    values = [p["median_round_ms"] / 1000 for p in programs] + [p["kernel_median_ms"] / 1000 for p in programs]
    low = 10 ** math.floor(math.log10(min(values))) if values else 0.1
    high = 10 ** math.ceil(math.log10(max(values))) if values else 100
    if high <= low:
        high = low * 10
    left, width, bar, gap, top = 260, 560, 16, 6, 50

    def x(seconds):
        return left + width * (math.log10(seconds) - math.log10(low)) / (math.log10(high) - math.log10(low))

    body, y = [], top
    for preset in dict.fromkeys(p["preset"] for p in programs):
        body.append(f'<text x="10" y="{y + 12}" font-weight="bold">{escape(preset)} ({escape(deliverables.presets().get(preset, ""))})</text>')
        y += bar + gap
        for p in (p for p in programs if p["preset"] == preset):
            median, kernel = p["median_round_ms"] / 1000, p["kernel_median_ms"] / 1000
            colour = {"inside": "#2ca02c", "not resolved": "#999999"}.get(p["verdict"], "#d62728")
            body.append(f'<text x="{left - 8}" y="{y + 12}" text-anchor="end">{escape(p["program"])}</text>')
            body.append(f'<rect class="median" data-preset="{escape(p["preset"])}" data-program="{escape(p["program"])}" '
                        f'data-seconds="{median:.4f}" x="{left}" y="{y}" width="{x(median) - left:.1f}" height="{bar}" '
                        f'fill="{colour}"><title>{escape(p["program"])}: median round {median:.3f} s, ratio '
                        f'{number(p["ratio"], 3)}</title></rect>')
            body.append(f'<line class="kernel" data-seconds="{kernel:.4f}" x1="{x(kernel):.1f}" x2="{x(kernel):.1f}" '
                        f'y1="{y - 2}" y2="{y + bar + 2}" stroke="black" stroke-width="2"/>')
            body.append(f'<text x="{x(median) + 6:.1f}" y="{y + 12}">{median:.3f} s ({number(p["ratio"], 3)})</text>')
            y += bar + gap
        y += gap
    height = y + 40
    axis = [f'<line x1="{left}" x2="{left + width}" y1="{y}" y2="{y}" stroke="black"/>']
    decade = low
    while decade <= high * 1.0001:
        axis.append(f'<line x1="{x(decade):.1f}" x2="{x(decade):.1f}" y1="{top - 6}" y2="{y}" stroke="#ccc"/>')
        axis.append(f'<text x="{x(decade):.1f}" y="{y + 16}" text-anchor="middle">{decade:g} s</text>')
        decade *= 10
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 160}" height="{height}" '
            f'font-family="sans-serif" font-size="12">\n'
            f'<text x="10" y="20" font-size="14">Median round of every program (log scale); black tick: its kernel\'s '
            f'median; green: ratio inside its bounds, red: outside, grey: not resolved</text>\n' + "\n".join(axis + body) + "\n</svg>\n")


# The most a character advances, in ems, in sans-serif: DejaVu Sans's widths (the face Chromium
# draws here, wider than Liberation Sans, Arial or Helvetica) rounded up a class at a time. A text
# is at most as wide as its characters' sum, so a chart that wide holds it whatever the viewer's face.
NARROW = frozenset(" !'(),-./:;I[\\]fijlt|")  # at most 0.42 em


WIDE = frozenset("%@MWmw#+<=>^~&")  # at most 1.0 em


def text_width(text, size):
    """At most how wide `text` is at `size` px in sans-serif: 1 em a character that is wide
    (CJK) or not ASCII, none a combining mark, a narrow, wide or other ASCII character's most."""
    ems = 0.0
    for c in text:
        if unicodedata.combining(c):
            continue
        if c in NARROW:
            ems += 0.42
        elif c in WIDE or not c.isascii() or unicodedata.east_asian_width(c) in "WF":
            ems += 1.0
        elif c.isupper():
            ems += 0.8
        else:
            ems += 0.65
    return ems * size


def ratio_chart(sets):
    """Every row's time ratio a processor a dot with its interval as a bar, in the processor's colour,
    against the row's bounds as a band."""
    keys = [("A/A", "registers kernel, a copy")] + row_keys(sets)
    low, high = 0.7, 1.6
    left, width, line, top = 330, 560, 10, 78 + 18 * len(sets)

    def x(ratio):
        return left + width * (min(max(ratio, low), high) - low) / (high - low)

    body, y = [], top
    for preset, program in keys:
        found = [(s, a) for s in sets for a in s.figures["aa"]] if preset == "A/A" else \
                [(s, s.row(preset, program)) for s in sets if s.row(preset, program)]
        height = line * max(1, len(found))
        bounds = found[0][1]["bounds"] if found else (0.98, 1.02)
        body.append(f'<text x="{left - 8}" y="{y + height / 2 + 4:.0f}" text-anchor="end">{escape(preset)} {escape(program)}</text>')
        body.append(f'<rect class="bounds" x="{x(bounds[0]):.1f}" y="{y}" width="{x(bounds[1]) - x(bounds[0]):.1f}" '
                    f'height="{height}" fill="#e4f2e4"/>')
        for number_in_row, (s, p) in enumerate(found):
            cy = y + line * number_in_row + line / 2
            if p["ratio_low"] is not None:
                body.append(f'<line class="interval" data-set="{escape(s.name)}" data-preset="{escape(preset)}" '
                            f'data-program="{escape(program)}" data-low="{p["ratio_low"]:.4f}" data-high="{p["ratio_high"]:.4f}" '
                            f'x1="{x(p["ratio_low"]):.1f}" x2="{x(p["ratio_high"]):.1f}" '
                            f'y1="{cy:.1f}" y2="{cy:.1f}" stroke="{s.colour}" stroke-width="2"/>')
            if p["ratio"] is not None:
                body.append(f'<circle class="ratio" data-set="{escape(s.name)}" data-preset="{escape(preset)}" '
                            f'data-program="{escape(program)}" data-ratio="{p["ratio"]:.4f}" cx="{x(p["ratio"]):.1f}" '
                            f'cy="{cy:.1f}" r="3.5" fill="{s.colour}"><title>{escape(s.label)}: {escape(program)} '
                            f'{p["ratio"]:.3f} ({escape(interval_text(p))})</title></circle>')
                if not low <= p["ratio"] <= high:
                    body.append(f'<text class="beyond" x="{x(p["ratio"]) + (-6 if p["ratio"] > high else 6):.1f}" '
                                f'y="{cy + 3:.1f}" text-anchor="{"end" if p["ratio"] > high else "start"}" font-size="9">'
                                f'{p["ratio"]:.2f}</text>')
        y += height + 6
    axis, tick = [], low
    while tick <= high + 1e-9:
        axis.append(f'<line x1="{x(tick):.1f}" x2="{x(tick):.1f}" y1="{top - 6}" y2="{y}" '
                    f'stroke="{"#444" if abs(tick - 1) < 1e-9 else "#ddd"}"/>')
        axis.append(f'<text x="{x(tick):.1f}" y="{y + 14}" text-anchor="middle">{tick:.1f}</text>')
        tick = round(tick + 0.1, 10)
    legends = [f"{s.label}: {processor.describe(s.cpu)}" for s in sets]
    legend = [f'<circle cx="16" cy="{62 + 18 * i}" r="5" fill="{s.colour}"/><text class="legend" x="28" y="{66 + 18 * i}">'
              f'{escape(text)}</text>' for i, (s, text) in enumerate(zip(sets, legends))]
    # As wide as the scale and its margin, or as the longest legend text can be.
    chart_width = max([left + width + 40] + [28 + text_width(text, 12) + 10 for text in legends])
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{chart_width:.0f}" height="{y + 30}" '
            f'font-family="sans-serif" font-size="12">\n<rect width="100%" height="100%" fill="white"/>\n'
            f'<text x="10" y="20" font-size="14">Time ratio to the kernel (dot) with its 95 % interval (bar), a colour a '
            f'processor</text>\n<text x="10" y="38" fill="#555">Green band: the row\'s bounds; dots beyond {low} or {high} '
            f'are drawn at the edge, with their ratio.</text>\n'
            + "\n".join(legend + axis + body) + "\n</svg>\n")
