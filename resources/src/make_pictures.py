#!/usr/bin/python3
"""Draws the program's pictures (toolbar buttons, start logos, background, scissors, icon).

Developer tool: run it after changing a drawing and commit the PNG files it writes to
resources/pictures/. Needs python3-pil and the DejaVu fonts (fonts-dejavu-core).

    /usr/bin/python3 resources/src/make_pictures.py
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "pictures"))
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

# Palette shared by every picture.
INK = (38, 52, 71, 255)          # outlines, dark slate
PAPER = (255, 255, 255, 255)
CARD = (250, 247, 238, 255)
BLUE = (46, 110, 180, 255)
BLUE_LIGHT = (140, 184, 228, 255)
GREEN = (58, 146, 88, 255)
AMBER = (230, 160, 40, 255)
RED = (196, 58, 48, 255)
GREY = (120, 128, 138, 255)
GREY_LIGHT = (206, 211, 217, 255)
SKIN = (236, 196, 160, 255)

SS = 8  # supersampling: one unit of the 32-unit grid is SS pixels while drawing


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


class Pen:
    """Draws on a 32 x 32 unit grid at SS pixels per unit."""

    def __init__(self, d, ox=0.0, oy=0.0):
        self.d = d
        self.ox = ox
        self.oy = oy

    def p(self, x, y):
        return ((x + self.ox) * SS, (y + self.oy) * SS)

    def box(self, x0, y0, x1, y1):
        a = self.p(x0, y0)
        b = self.p(x1, y1)
        return [a[0], a[1], b[0], b[1]]

    def rect(self, x0, y0, x1, y1, fill=None, outline=INK, w=1.5, r=0):
        kw = dict(fill=fill, outline=outline, width=int(w * SS) if outline else 0)
        if r:
            self.d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * SS, **kw)
        else:
            self.d.rectangle(self.box(x0, y0, x1, y1), **kw)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=INK, w=1.5):
        self.d.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                       width=int(w * SS) if outline else 0)

    def line(self, pts, fill=INK, w=1.5):
        self.d.line([self.p(x, y) for x, y in pts], fill=fill, width=int(w * SS), joint="curve")
        r = w * SS / 2
        for x, y in (pts[0], pts[-1]):
            cx, cy = self.p(x, y)
            self.d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=fill)

    def poly(self, pts, fill=None, outline=INK, w=1.5):
        self.d.polygon([self.p(x, y) for x, y in pts], fill=fill)
        if outline:
            self.line(list(pts) + [pts[0]], fill=outline, w=w)

    def pie(self, x0, y0, x1, y1, start, end, fill):
        self.d.pieslice(self.box(x0, y0, x1, y1), start, end, fill=fill)

    def text(self, x, y, s, size, fill=INK, bold=True, anchor="mm"):
        self.d.text(self.p(x, y), s, font=font(int(size * SS), bold), fill=fill, anchor=anchor)


# --- toolbar symbols (32-unit grid, content kept inside 2..30) -------------------------------

def person(pen, cx, top, scale=1.0, body=BLUE):
    s = scale
    pen.ellipse(cx - 3.2 * s, top, cx + 3.2 * s, top + 6.4 * s, fill=SKIN, w=1.3)
    pen.pie(cx - 6 * s, top + 7.2 * s, cx + 6 * s, top + 19 * s, 180, 360, fill=INK)
    pen.pie(cx - 4.9 * s, top + 8.3 * s, cx + 4.9 * s, top + 18 * s, 180, 360, fill=body)


def card(pen, x0=3, y0=7, x1=29, y1=25, lines=True):
    pen.rect(x0, y0, x1, y1, fill=CARD, r=2)
    pen.rect(x0 + 0.8, y0 + 0.8, x1 - 0.8, y0 + 3.2, fill=BLUE_LIGHT, outline=None)
    if lines:
        for i, ln in enumerate((10, 8, 9)):
            y = y0 + 7.5 + i * 3.4
            pen.line([(x0 + 13, y), (x0 + 13 + ln, y)], fill=GREY, w=1.4)


def sym_address(pen):
    card(pen)
    person(pen, 10, 12.2, 0.62)


def sym_address_list(pen):
    pen.rect(6, 3, 27, 29, fill=PAPER, r=1.5)
    for i, ch in enumerate("ABC"):
        y = 8.5 + i * 7.5
        pen.rect(8.5, y - 2.7, 14.3, y + 2.7, fill=BLUE, outline=None, r=1)
        pen.text(11.4, y + 0.1, ch, 4.6, fill=PAPER)
        pen.line([(16.5, y - 1), (24.5, y - 1)], fill=GREY, w=1.3)
        pen.line([(16.5, y + 1.8), (22, y + 1.8)], fill=GREY_LIGHT, w=1.3)


def magnifier(pen, cx, cy, r):
    pen.line([(cx + r * 0.7, cy + r * 0.7), (cx + r * 1.75, cy + r * 1.75)], fill=INK, w=3.4)
    pen.ellipse(cx - r, cy - r, cx + r, cy + r, fill=(225, 238, 250, 255), w=2)
    pen.d.arc(pen.box(cx - r * 0.62, cy - r * 0.62, cx + r * 0.62, cy + r * 0.62), 190, 260,
              fill=PAPER, width=int(1.3 * SS))


def sym_search(pen):
    card(pen, 2, 4, 24, 20, lines=False)
    person(pen, 8, 8.5, 0.5)
    pen.line([(13, 11), (20, 11)], fill=GREY, w=1.3)
    pen.line([(13, 14), (18, 14)], fill=GREY, w=1.3)
    magnifier(pen, 19.5, 19.5, 5.6)


def printer(pen, paper_draw):
    # paper behind, printer body in front, printout in front of the slot
    pen.rect(9, 3, 23, 12, fill=PAPER, w=1.3)
    pen.rect(3, 11, 29, 22, fill=GREY_LIGHT, r=2)
    pen.rect(7, 18, 25, 20.5, fill=INK, outline=None)
    pen.ellipse(24, 13.2, 26.2, 15.4, fill=GREEN, outline=None)
    pen.rect(8, 19.5, 24, 30, fill=PAPER, w=1.3)
    paper_draw(pen)


def sym_print_labels(pen):
    def labels(pen):
        for r in range(3):
            for c in range(2):
                x = 9.8 + c * 7.2
                y = 21.2 + r * 2.8
                pen.rect(x, y, x + 5.6, y + 2, fill=AMBER, outline=None, r=0.5)
    printer(pen, labels)


def sym_print_addresses(pen):
    def lines(pen):
        pen.line([(10.5, 22.5), (19.5, 22.5)], fill=BLUE, w=1.3)
        pen.line([(10.5, 25), (21.5, 25)], fill=GREY, w=1.3)
        pen.line([(10.5, 27.5), (17.5, 27.5)], fill=GREY, w=1.3)
    printer(pen, lines)


def pencil(pen, x, y, length=15, w=3.6):
    # a pencil lying from (x, y) (tip) up to the right at 45 degrees
    d = length / math.sqrt(2)
    n = w / 2 / math.sqrt(2)
    tip = (x, y)
    a = (x + 3 + n, y - 3 + n)
    b = (x + 3 - n, y - 3 - n)
    end_a = (x + d + n, y - d + n)
    end_b = (x + d - n, y - d - n)
    pen.poly([a, end_a, end_b, b], fill=AMBER, w=1.2)
    pen.poly([tip, a, b], fill=(245, 222, 180, 255), w=1.2)
    pen.poly([(x + d - 2 + n, y - d + 2 + n), end_a, end_b, (x + d - 2 - n, y - d + 2 - n)],
             fill=RED, w=1.2)
    pen.ellipse(x - 0.6, y - 0.6, x + 0.9, y + 0.9, fill=INK, outline=None)


def sym_address_edit(pen):
    card(pen, 2, 5, 26, 22)
    person(pen, 8.8, 9.8, 0.58)
    pencil(pen, 14.5, 28.5, 16)


def sym_contacts_edit(pen):
    person(pen, 19.5, 3.5, 0.8, body=GREEN)
    person(pen, 11, 6, 0.95, body=BLUE)
    pencil(pen, 16, 29.5, 15)


def sym_calculator(pen):
    pen.rect(6.5, 2.5, 25.5, 29.5, fill=GREY_LIGHT, r=2.2)
    pen.rect(9, 5, 23, 10.5, fill=(214, 236, 214, 255), w=1.2)
    pen.text(21.6, 7.9, "42", 4.2, fill=INK, anchor="rm")
    for r in range(4):
        for c in range(3):
            x = 9 + c * 5
            y = 13 + r * 4.1
            col = AMBER if (c == 2 and r == 3) else PAPER
            pen.rect(x, y, x + 4, y + 3.1, fill=col, w=0.9, r=0.6)


def sym_world(pen):
    cx, cy, r = 14, 15, 11.5
    pen.ellipse(cx - r, cy - r, cx + r, cy + r, fill=(120, 176, 226, 255), w=1.6)
    # land masses, roughly
    pen.poly([(7, 8), (12, 6), (14, 9), (11, 13), (12, 17), (8, 16), (5, 12)], fill=GREEN,
             outline=None)
    pen.poly([(16, 12), (21, 10), (24, 14), (22, 20), (18, 23), (16, 18)], fill=GREEN,
             outline=None)
    pen.ellipse(cx - r, cy - r, cx + r, cy + r, fill=None, w=1.6)
    pen.d.arc(pen.box(cx - r * 0.45, cy - r, cx + r * 0.45, cy + r), 0, 360, fill=INK,
              width=int(0.9 * SS))
    pen.line([(cx - r, cy), (cx + r, cy)], fill=INK, w=0.9)
    # clock in front
    ccx, ccy, cr = 23, 23.5, 6.3
    pen.ellipse(ccx - cr, ccy - cr, ccx + cr, ccy + cr, fill=PAPER, w=1.6)
    pen.line([(ccx, ccy), (ccx, ccy - 4)], fill=INK, w=1.3)
    pen.line([(ccx, ccy), (ccx + 3, ccy + 1)], fill=RED, w=1.3)


def sym_exit(pen):
    # door frame, open door, arrow leaving
    pen.rect(4, 3, 18, 29, fill=GREY_LIGHT, w=1.5)
    pen.poly([(4, 3), (13, 6), (13, 30.5), (4, 29)], fill=(176, 120, 76, 255), w=1.5)
    pen.ellipse(10.5, 16, 12, 17.5, fill=AMBER, outline=None)
    pen.poly([(17, 13.5), (23, 13.5), (23, 9.5), (30, 16), (23, 22.5), (23, 18.5), (17, 18.5)],
             fill=RED, w=1.3)


BUTTONS = [
    ("knadr1", "knadr2", sym_address),
    ("knadrl1", "knadrl2", sym_address_list),
    ("knsuch1", "knsuch2", sym_search),
    ("DRUCKE_ETIK1", "DRUCKE_ETIK2", sym_print_labels),
    ("DRUCK_ADR1", "DRUCK_ADR2", sym_print_addresses),
    ("knadr_erf1", "knadr_erf2", sym_address_edit),
    ("knpart_erf1", "knpart_erf2", sym_contacts_edit),
    ("kncalc1", "kncalc2", sym_calculator),
    ("knkart1", "knkart2", sym_world),
    ("BU_ADR_END_U", "BU_ADR_END_P", sym_exit),
]


def render_symbol(draw_fn, pressed):
    big = Image.new("RGBA", (32 * SS, 32 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    if pressed:
        # sunken tile: darker face, shadow top-left, light bottom-right
        pen = Pen(d)
        pen.rect(0.5, 0.5, 31.5, 31.5, fill=(168, 176, 186, 255), outline=None, r=3)
        pen.rect(1.5, 1.5, 31.5, 31.5, fill=(212, 217, 223, 255), outline=None, r=3)
        shadow = Image.new("RGBA", big.size, (0, 0, 0, 0))
        draw_fn(Pen(ImageDraw.Draw(shadow), 0.8, 0.8))
        glyph = shadow
        big.alpha_composite(glyph)
    else:
        draw_fn(Pen(d))
    return big


def save_scaled(big, name, base):
    for factor, suffix in ((1, ""), (2, "@2x")):
        size = (base[0] * factor, base[1] * factor)
        big.resize(size, Image.LANCZOS).save(os.path.join(OUT, name + suffix + ".png"),
                                             optimize=True)


def make_buttons():
    for up, down, fn in BUTTONS:
        save_scaled(render_symbol(fn, False), up, (32, 32))
        save_scaled(render_symbol(fn, True), down, (32, 32))


# --- logos and background ---------------------------------------------------------------------

def emblem(d, x, y, s, face, accent, ink):
    """The program's mark: an index card with a person and address lines, s = width."""
    h = s * 0.72
    d.rounded_rectangle([x, y, x + s, y + h], radius=s * 0.08, fill=face, outline=ink,
                        width=max(1, int(s * 0.045)))
    d.rounded_rectangle([x + s * 0.04, y + s * 0.04, x + s * 0.96, y + s * 0.17],
                        radius=s * 0.04, fill=accent)
    # tab on top, like a card in a card file
    cx = x + s * 0.32
    py = y + h * 0.36
    r = s * 0.09
    d.ellipse([cx - r, py - r, cx + r, py + r], fill=accent)
    d.pieslice([cx - r * 1.9, py + r * 1.2, cx + r * 1.9, py + r * 4.6], 180, 360, fill=accent)
    for i, ln in enumerate((0.36, 0.28, 0.32)):
        ly = y + h * (0.42 + i * 0.16)
        d.rounded_rectangle([x + s * 0.52, ly, x + s * (0.52 + ln), ly + s * 0.05],
                            radius=s * 0.025, fill=ink)


def logo(name, top, bottom, accent, subtitle):
    W, H, K = 400, 250, 4
    img = Image.new("RGBA", (W * K, H * K))
    d = ImageDraw.Draw(img)
    for yy in range(H * K):
        t = yy / (H * K - 1)
        col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        d.line([(0, yy), (W * K, yy)], fill=col)
    # a soft wide arc for depth
    glow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    gd.ellipse([-W * K * 0.3, H * K * 0.55, W * K * 1.3, H * K * 1.9], fill=(255, 255, 255, 26))
    img.alpha_composite(glow)
    emblem(d, 26 * K, 80 * K, 92 * K, (252, 250, 244, 255), accent, (40, 52, 70, 255))
    d.text((140 * K, 82 * K), "Vardeno", font=font(16 * K), fill=(220, 230, 242, 255))
    d.text((138 * K, 102 * K), "Adressverwaltung", font=font(23 * K, True),
           fill=(255, 255, 255, 255))
    d.rectangle([140 * K, 138 * K, 372 * K, 139.5 * K], fill=accent)
    d.text((140 * K, 148 * K), subtitle, font=font(12 * K), fill=(220, 230, 242, 255))
    d.text((W * K - 14 * K, H * K - 14 * K), "Programm wird gestartet \u2026",
           font=font(10 * K), fill=(200, 212, 228, 255), anchor="rs")
    d.rectangle([0, 0, W * K - 1, H * K - 1], outline=(20, 30, 44, 255), width=K)
    save_scaled(img, name, (W, H))


def background():
    # Subdued: black at low opacity, transparent elsewhere, so it darkens whatever grey the
    # window has by a little and stays in the background.
    W, H, K = 480, 300, 4
    img = Image.new("RGBA", (W * K, H * K), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    face = (0, 0, 0, 22)
    ink = (0, 0, 0, 44)
    emblem(d, 170 * K, 36 * K, 140 * K, face, (0, 0, 0, 34), ink)
    d.text((240 * K, 186 * K), "Adressverwaltung", font=font(34 * K, True), fill=(0, 0, 0, 44),
           anchor="mm")
    d.text((240 * K, 222 * K), "Vardeno", font=font(16 * K), fill=(0, 0, 0, 40), anchor="mm")
    save_scaled(img, "hintergrund", (W, H))


# --- scissors ---------------------------------------------------------------------------------

def scissors(horizontal):
    # Drawn pointing right (horizontal cut line) on a 34 x 24 box; turned for the vertical one.
    W, H, K = 34, 24, 16
    img = Image.new("RGBA", (W * K, H * K), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    black = (0, 0, 0, 255)
    lw = int(1.6 * K)
    # blades: from the pivot to the right, slightly open
    pivot = (15 * K, 12 * K)
    d.polygon([pivot, (33 * K, 9.6 * K), (33 * K, 10.6 * K), (15 * K, 13.4 * K)], fill=black)
    d.polygon([pivot, (33 * K, 14.4 * K), (33 * K, 13.4 * K), (15 * K, 10.6 * K)], fill=black)
    # arms to the finger rings
    d.line([pivot, (9 * K, 6.5 * K)], fill=black, width=lw)
    d.line([pivot, (9 * K, 17.5 * K)], fill=black, width=lw)
    for cy in (6 * K, 18 * K):
        d.ellipse([1.5 * K, cy - 4.5 * K, 10.5 * K, cy + 4.5 * K], outline=black, width=lw)
    d.ellipse([pivot[0] - 1.1 * K, pivot[1] - 1.1 * K, pivot[0] + 1.1 * K, pivot[1] + 1.1 * K],
              fill=(255, 255, 255, 255))
    if horizontal:
        save_scaled(img, "schere1", (W, H))
    else:
        save_scaled(img.rotate(-90, expand=True), "schere2", (H, W))



# --- small pictures of the windows ------------------------------------------------------------

def small(name, w, h, draw_fn):
    """Draws on a w x h unit grid (SS pixels per unit) and saves w x h and @2x."""
    big = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    draw_fn(Pen(ImageDraw.Draw(big)))
    save_scaled(big, name, (w, h))


def note_mark(pen):
    # a small note pad with a folded corner: "this address has a note"
    pen.poly([(2.5, 1.5), (10.5, 1.5), (13.5, 4.5), (13.5, 14.5), (2.5, 14.5)],
             fill=(255, 236, 150, 255), w=1.1)
    pen.poly([(10.5, 1.5), (10.5, 4.5), (13.5, 4.5)], fill=(230, 200, 100, 255), w=0.9)
    for y in (6.5, 9, 11.5):
        pen.line([(4.5, y), (11.5, y)], fill=GREY, w=0.9)


def lamp(phase):
    # search activity lamp, three phases of a turning light
    def draw(pen):
        cx, cy = 14, 11
        glow = [(255, 214, 90, 255), (255, 190, 50, 255), (255, 160, 20, 255)][phase]
        pen.rect(9, 16, 19, 21, fill=GREY_LIGHT, w=1.0, r=1)
        pen.ellipse(cx - 5, cy - 6.5, cx + 5, cy + 5.5, fill=glow, w=1.2)
        for k, deg in enumerate((-150, -90, -30)):
            a = math.radians(deg)
            x0, y0 = cx + math.cos(a) * 7.2, cy - 0.5 + math.sin(a) * 7.2
            x1, y1 = cx + math.cos(a) * 10, cy - 0.5 + math.sin(a) * 10
            pen.line([(x0, y0), (x1, y1)], fill=RED if k == phase else GREY_LIGHT, w=1.4)
    return draw


def phone(pen):
    black = (0, 0, 0, 255)
    pen.rect(1.5, 8, 13.5, 13.5, fill=black, outline=None, r=1.2)
    pen.d.arc(pen.box(1.5, 1.5, 13.5, 12), 180, 360, fill=black, width=int(2.2 * SS))
    pen.rect(1, 5.2, 4.2, 8, fill=black, outline=None, r=0.6)
    pen.rect(10.8, 5.2, 14, 8, fill=black, outline=None, r=0.6)
    pen.ellipse(5.7, 9, 9.3, 12.6, fill=PAPER, outline=None)


def fax(pen):
    black = (0, 0, 0, 255)
    pen.rect(4, 1.5, 12, 7, fill=PAPER, outline=black, w=1.1)
    pen.rect(1.5, 6.5, 13.5, 13.5, fill=black, outline=None, r=1)
    pen.rect(4.5, 8.5, 10.5, 9.6, fill=PAPER, outline=None)
    for x in (4.5, 7, 9.5):
        pen.rect(x, 10.8, x + 1.2, 12, fill=PAPER, outline=None)


def icon_missing(pen):
    pen.poly([(7, 2.5), (20, 2.5), (26, 8.5), (26, 29.5), (7, 29.5)], fill=PAPER, w=1.5)
    pen.poly([(20, 2.5), (20, 8.5), (26, 8.5)], fill=GREY_LIGHT, w=1.2)
    pen.text(16.5, 18.5, "?", 13, fill=GREY)


def toolhelp():
    # balloon help as the toolbar shows it: a button and its bubble
    W, H, K = 160, 96, 4
    img = Image.new("RGBA", (W * K, H * K), (0, 0, 0, 0))
    btn = render_symbol(sym_address, False).resize((32 * K, 32 * K), Image.LANCZOS)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([6 * K, 6 * K, 44 * K, 44 * K], radius=3 * K, fill=(214, 219, 225, 255),
                        outline=(150, 158, 168, 255), width=K)
    img.alpha_composite(btn, (9 * K, 9 * K))
    # arrow pointer on the button
    d.polygon([(32 * K, 30 * K), (32 * K, 46 * K), (36 * K, 42 * K), (39 * K, 48 * K),
               (41 * K, 47 * K), (38 * K, 41 * K), (43 * K, 41 * K)], fill=(255, 255, 255, 255),
              outline=(0, 0, 0, 255))
    bub = [30 * K, 54 * K, 154 * K, 88 * K]
    d.rounded_rectangle(bub, radius=4 * K, fill=(255, 255, 225, 255), outline=(32, 32, 0, 255),
                        width=K)
    d.polygon([(40 * K, 54.6 * K), (38 * K, 48 * K), (50 * K, 54.6 * K)],
              fill=(255, 255, 225, 255))
    d.line([(40 * K, 54 * K), (38 * K, 48 * K), (50 * K, 54 * K)], fill=(32, 32, 0, 255), width=K)
    d.text((36 * K, 64 * K), "Adressfenster aufrufen", font=font(9 * K), fill=(0, 0, 0, 255))
    d.text((36 * K, 75 * K), "(Taste F4)", font=font(9 * K), fill=(0, 0, 0, 255))
    save_scaled(img, "TOOLHELPBMP", (W, H))


def maker_logo():
    # the maker's mark for the info window
    W, H, K = 128, 64, 8
    img = Image.new("RGBA", (W * K, H * K), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    emblem(d, 4 * K, 12 * K, 54 * K, (252, 250, 244, 255), AMBER, INK)
    d.text((63 * K, 20 * K), "Vardeno", font=font(12 * K, True), fill=(28, 58, 100, 255))
    d.text((64 * K, 40 * K), "Bürosoftware", font=font(9 * K), fill=(70, 80, 96, 255))
    save_scaled(img, "vd_logo", (W, H))


def make_small():
    small("Notiz", 16, 16, note_mark)
    for i in range(3):
        small("Lampe%d" % (i + 1), 28, 22, lamp(i))
    small("kntel", 15, 15, phone)
    small("knfax", 15, 15, fax)
    small("ICON_FEHLT", 32, 32, icon_missing)
    toolhelp()
    maker_logo()

# --- program icon -----------------------------------------------------------------------------

def icon():
    K = 1024
    img = Image.new("RGBA", (K, K), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([K * 0.04, K * 0.04, K * 0.96, K * 0.96], radius=K * 0.18,
                        fill=(36, 82, 140, 255))
    d.rounded_rectangle([K * 0.04, K * 0.04, K * 0.96, K * 0.5], radius=K * 0.18,
                        fill=(52, 104, 168, 255))
    d.rectangle([K * 0.04, K * 0.3, K * 0.96, K * 0.5], fill=(52, 104, 168, 255))
    emblem(d, K * 0.14, K * 0.22, K * 0.72, (252, 250, 244, 255), AMBER, (30, 42, 60, 255))
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        img.resize((size, size), Image.LANCZOS).save(
            os.path.join(OUT, "Icon_1_%d.png" % size), optimize=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    make_buttons()
    logo("VD_HAUPT", (28, 58, 100), (14, 30, 56), AMBER, "Adressen, Ansprechpartner und Notizen")
    logo("VD_LITE", (34, 92, 112), (16, 44, 58), (236, 190, 80, 255),
         "Adressen, Ansprechpartner und Notizen")
    logo("VD_START", (58, 64, 78), (26, 30, 40), (96, 170, 230, 255),
         "Adressen, Ansprechpartner und Notizen")
    background()
    scissors(True)
    scissors(False)
    icon()
    make_small()


if __name__ == "__main__":
    main()
