#!/usr/bin/python3
"""Draws the application's icons into this folder (run it again after changing a drawing).

Each icon is drawn at four times its size and scaled down, which smooths the edges.
Needs Pillow (Debian package python3-pil).
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

SIZE = 64
SCALE = 4
S = SIZE * SCALE
HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

INK = (40, 44, 52, 255)
BLUE = (46, 110, 200, 255)
LIGHT_BLUE = (150, 190, 240, 255)
RED = (214, 48, 49, 255)
GREEN = (46, 160, 67, 255)
DARK_GREEN = (30, 110, 50, 255)
BROWN = (130, 90, 50, 255)
YELLOW = (245, 190, 40, 255)
ORANGE = (240, 130, 30, 255)
GREY = (150, 150, 150, 255)
WHITE = (255, 255, 255, 255)
VERMILLION = (227, 66, 52, 255)


def p(x):
    """Scales a coordinate of the 64 x 64 grid to the drawing canvas."""
    return x * SCALE


def pts(points):
    return [(p(x), p(y)) for x, y in points]


def font(size):
    return ImageFont.truetype(FONT, p(size))


def text(d, xy, s, size, fill=INK):
    d.text((p(xy[0]), p(xy[1])), s, font=font(size), fill=fill, anchor="mm")


def line(d, points, fill=INK, width=3):
    d.line(pts(points), fill=fill, width=p(width), joint="curve")


def dot(d, x, y, r, fill):
    d.ellipse([p(x - r), p(y - r), p(x + r), p(y + r)], fill=fill)


def rect(d, box, fill=None, outline=INK, width=3, radius=0):
    d.rounded_rectangle([p(v) for v in box], radius=p(radius), fill=fill, outline=outline,
                        width=p(width) if outline else 0)


def gradient_bar(img, box, colors, vertical=True):
    x0, y0, x1, y1 = [p(v) for v in box]
    d = ImageDraw.Draw(img)
    n = (y1 - y0) if vertical else (x1 - x0)
    for i in range(n):
        t = i / max(n - 1, 1)
        seg = t * (len(colors) - 1)
        k = min(int(seg), len(colors) - 2)
        f = seg - k
        c = tuple(int(colors[k][j] * (1 - f) + colors[k + 1][j] * f) for j in range(4))
        if vertical:
            d.line([(x0, y1 - 1 - i), (x1, y1 - 1 - i)], fill=c)
        else:
            d.line([(x0 + i, y0), (x0 + i, y1)], fill=c)


JET = [(0, 0, 160, 255), (0, 120, 255, 255), (0, 220, 180, 255), (250, 230, 0, 255), (220, 30, 20, 255)]


def cube(d, x, y, s, fill=None, outline=INK, width=3, top=None, front=None, side=None):
    """An isometric cube with its front-lower-left corner near (x, y + s)."""
    o = s * 0.45
    front_face = [(x, y + o), (x + s, y + o), (x + s, y + s + o), (x, y + s + o)]
    top_face = [(x, y + o), (x + o, y), (x + s + o, y), (x + s, y + o)]
    side_face = [(x + s, y + o), (x + s + o, y), (x + s + o, y + s), (x + s, y + s + o)]
    d.polygon(pts(front_face), fill=front or fill)
    d.polygon(pts(top_face), fill=top or fill)
    d.polygon(pts(side_face), fill=side or fill)
    for face in (front_face, top_face, side_face):
        line(d, face + [face[0]], outline, width)


def crosshair(d, cx, cy, r, fill=RED, width=3):
    d.ellipse([p(cx - r), p(cy - r), p(cx + r), p(cy + r)], outline=fill, width=p(width))
    line(d, [(cx - r - 6, cy), (cx - r + 6, cy)], fill, width)
    line(d, [(cx + r - 6, cy), (cx + r + 6, cy)], fill, width)
    line(d, [(cx, cy - r - 6), (cx, cy - r + 6)], fill, width)
    line(d, [(cx, cy + r - 6), (cx, cy + r + 6)], fill, width)
    dot(d, cx, cy, 2.5, fill)


def conifer(d, cx, base, h, fill=GREEN, outline=None, width=3):
    """A stacked-triangle conifer whose trunk stands on `base`."""
    w = h * 0.55
    layers = [(0.0, 0.45), (0.25, 0.75), (0.5, 1.0)]
    top = base - h
    polys = []
    for start, span in layers:
        y_top = top + start * h * 0.8
        y_bot = top + (start + 0.45) * h * 0.8 + h * 0.1
        half = w * span / 2
        polys.append([(cx, y_top), (cx + half, y_bot), (cx - half, y_bot)])
    trunk = [cx - h * 0.06, base - h * 0.16, cx + h * 0.06, base]
    d.rectangle([p(v) for v in trunk], fill=BROWN if outline is None else None,
                outline=outline, width=p(width) if outline else 0)
    for poly in polys:
        if outline is None:
            d.polygon(pts(poly), fill=fill)
        else:
            line(d, poly + [poly[0]], outline, width)


def arrow(d, a, b, fill=INK, width=3, head=7):
    line(d, [a, b], fill, width)
    ang = math.atan2(b[1] - a[1], b[0] - a[0])
    left = (b[0] - head * math.cos(ang - 0.45), b[1] - head * math.sin(ang - 0.45))
    right = (b[0] - head * math.cos(ang + 0.45), b[1] - head * math.sin(ang + 0.45))
    d.polygon(pts([b, left, right]), fill=fill)


def sun(d, cx, cy, r, fill=YELLOW):
    for k in range(8):
        a = k * math.pi / 4
        line(d, [(cx + (r + 4) * math.cos(a), cy + (r + 4) * math.sin(a)),
                 (cx + (r + 11) * math.cos(a), cy + (r + 11) * math.sin(a))], ORANGE, 3)
    dot(d, cx, cy, r, fill)


def cloud_points(d, seed, n, box, colors):
    x0, y0, x1, y1 = box
    state = seed
    for i in range(n):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        x = x0 + (state % 1000) / 1000 * (x1 - x0)
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        y = y0 + (state % 1000) / 1000 * (y1 - y0)
        dot(d, x, y, 3, colors(i, x, y))


# ---- drawings, one function per icon ----------------------------------------------------------------------

def file_open(img, d):
    d.polygon(pts([(6, 16), (24, 16), (29, 22), (56, 22), (56, 52), (6, 52)]), fill=(220, 160, 30, 255))
    d.polygon(pts([(6, 52), (14, 30), (62, 30), (56, 52)]), fill=YELLOW)


def file_save(img, d):
    rect(d, (8, 8, 56, 56), fill=BLUE, outline=None, radius=4)
    rect(d, (17, 8, 47, 26), fill=WHITE, outline=None)
    rect(d, (37, 11, 43, 23), fill=BLUE, outline=None)
    rect(d, (15, 34, 49, 56), fill=(230, 236, 245, 255), outline=None)
    line(d, [(20, 41), (44, 41)], GREY, 2)
    line(d, [(20, 48), (44, 48)], GREY, 2)


def exit_icon(img, d):
    rect(d, (10, 8, 36, 56), fill=(200, 170, 120, 255), outline=INK, width=3)
    dot(d, 30, 33, 2.5, INK)
    arrow(d, (30, 32), (58, 32), RED, 5, 10)


def clear_recent_files(img, d):
    for y in (16, 28, 40):
        line(d, [(8, y), (40, y)], INK, 4)
    line(d, [(38, 38), (58, 58)], RED, 6)
    line(d, [(58, 38), (38, 58)], RED, 6)


def about(img, d):
    dot(d, 32, 32, 27, BLUE)
    dot(d, 32, 19, 4.5, WHITE)
    rect(d, (28, 27, 36, 50), fill=WHITE, outline=None, radius=2)


def background_color(img, d):
    rect(d, (6, 6, 58, 58), fill=None, outline=INK, width=3, radius=6)
    gradient_bar(img, (9, 9, 55, 55), [(20, 30, 60, 255), (90, 140, 210, 255), (235, 240, 250, 255)])


def perspective(img, d):
    line(d, [(10, 54), (54, 54), (44, 14), (20, 14), (10, 54)], INK, 3)
    for t in (0.25, 0.5, 0.75):
        xb = 10 + 44 * t
        xt = 20 + 24 * t
        line(d, [(xb, 54), (xt, 14)], GREY, 2)
    for y, (a, b) in ((24, (17.5, 46.5)), (36, (14.5, 49.5))):
        line(d, [(a, y), (b, y)], GREY, 2)


def orthographic(img, d):
    cube(d, 10, 14, 30, fill=(200, 215, 235, 255), top=(225, 235, 250, 255), side=(170, 190, 220, 255))


def view_dir(letter, face):
    def draw(img, d):
        kwargs = {face: (240, 150, 60, 255)}
        cube(d, 8, 18, 32, fill=(215, 222, 232, 255), **kwargs)
        text(d, (52, 12), letter, 16, BLUE)
    return draw


def view_pan(img, d):
    d.polygon(pts([(4, 52), (20, 30), (30, 40), (42, 22), (60, 52)]), fill=GREEN)
    sun(d, 16, 16, 5)
    arrow(d, (22, 58), (4, 58), INK, 3, 6)
    arrow(d, (42, 58), (60, 58), INK, 3, 6)


def pivot_auto(img, d):
    crosshair(d, 28, 34, 14, RED)
    text(d, (52, 12), "A", 18, BLUE)


def pivot_manual(img, d):
    crosshair(d, 26, 36, 14, RED)
    d.polygon(pts([(40, 8), (40, 34), (46, 28), (51, 38), (55, 36), (50, 26), (58, 26)]), fill=INK)


def pivot_point(img, d):
    crosshair(d, 32, 32, 18, RED)


def coloring_height(img, d):
    heights = [18, 30, 44, 26, 52, 36]
    for i, h in enumerate(heights):
        t = h / 52
        k = min(int(t * 4), 3)
        f = t * 4 - k
        c = tuple(int(JET[k][j] * (1 - f) + JET[k + 1][j] * f) for j in range(4))
        rect(d, (5 + i * 9.5, 58 - h, 12 + i * 9.5, 58), fill=c, outline=None)


def coloring_intensity(img, d):
    gradient_bar(img, (8, 8, 56, 56), [(20, 20, 20, 255), (240, 240, 240, 255)], vertical=False)
    rect(d, (6, 6, 58, 58), fill=None, outline=INK, width=3, radius=3)


def coloring_unique(img, d):
    cloud_points(d, 7, 26, (10, 10, 54, 54), lambda i, x, y: (60, 140, 220, 255))


def coloring_gpstime(img, d):
    d.ellipse([p(6), p(6), p(58), p(58)], fill=WHITE, outline=INK, width=p(4))
    line(d, [(32, 32), (32, 14)], INK, 4)
    line(d, [(32, 32), (45, 40)], RED, 4)
    dot(d, 32, 32, 3.5, INK)


def coloring_classification(img, d):
    classes = [(46, 160, 67, 255), (150, 100, 50, 255), (60, 120, 220, 255)]
    cloud_points(d, 3, 30, (8, 8, 56, 56), lambda i, x, y: classes[0] if y < 26 else classes[1] if y > 42 else classes[2])


def coloring_return_num(img, d):
    line(d, [(32, 4), (32, 60)], GREY, 2)
    for y, c, n in ((16, RED, "1"), (32, ORANGE, "2"), (48, BLUE, "3")):
        dot(d, 32, y, 7, c)
        text(d, (48, y), n, 13, INK)


def coloring_number_of_return(img, d):
    for i, c in enumerate((RED, ORANGE, BLUE)):
        dot(d, 14 + i * 12, 20, 6, c)
    text(d, (32, 45), "N", 26, INK)


def rgb(img, d):
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    for (cx, cy), c in (((24, 24), (230, 40, 40)), ((40, 24), (40, 200, 40)), ((32, 38), (40, 80, 230))):
        circle = Image.new("RGBA", img.size, (0, 0, 0, 0))
        ImageDraw.Draw(circle).ellipse([p(cx - 17), p(cy - 17), p(cx + 17), p(cy + 17)], fill=c + (200,))
        layer = Image.alpha_composite(layer, circle)
    img.alpha_composite(layer)


def scalar_field(img, d):
    gradient_bar(img, (22, 6, 42, 58), JET)
    rect(d, (20, 4, 44, 60), fill=None, outline=INK, width=3)


def point_size(sign):
    def draw(img, d):
        dot(d, 26, 34, 18, BLUE)
        line(d, [(44, 12), (60, 12)], INK, 5)
        if sign == "+":
            line(d, [(52, 4), (52, 20)], INK, 5)
    return draw


def corner_axes(img, d):
    o = (20, 46)
    arrow(d, o, (58, 46), RED, 4, 9)
    arrow(d, o, (20, 6), BLUE, 4, 9)
    arrow(d, o, (4, 60), GREEN, 4, 9)


def legend(img, d):
    gradient_bar(img, (8, 6, 24, 58), JET)
    rect(d, (6, 4, 26, 60), fill=None, outline=INK, width=2)
    for y in (8, 32, 56):
        line(d, [(30, y), (36, y)], INK, 2)
        line(d, [(40, y), (58, y)], GREY, 4)


def scale_bar(img, d):
    rect(d, (4, 26, 60, 40), fill=WHITE, outline=INK, width=3)
    rect(d, (4, 26, 18, 40), fill=INK, outline=None)
    rect(d, (32, 26, 46, 40), fill=INK, outline=None)
    text(d, (32, 14), "10 m", 12, INK)


def bounding_box(img, d):
    cube(d, 8, 14, 34, fill=None, outline=RED, width=3)
    cloud_points(d, 11, 10, (16, 26, 40, 50), lambda i, x, y: BLUE)


def snapshot(img, d):
    rect(d, (6, 18, 58, 54), fill=INK, outline=None, radius=6)
    rect(d, (22, 10, 42, 20), fill=INK, outline=None, radius=3)
    dot(d, 32, 36, 12, WHITE)
    dot(d, 32, 36, 8, BLUE)
    dot(d, 50, 25, 2.5, YELLOW)


def cross_section(img, d):
    cube(d, 8, 16, 32, fill=(215, 222, 232, 255))
    d.polygon(pts([(4, 40), (44, 40), (60, 26), (20, 26)]), fill=(214, 48, 49, 150))


def grid(img, d):
    for k in range(5):
        v = 8 + k * 12
        line(d, [(v, 8), (v, 56)], INK, 2)
        line(d, [(8, v), (56, v)], INK, 2)


def canopy_height_model(img, d):
    gradient_bar(img, (4, 4, 60, 60), [(30, 80, 30, 255), (120, 200, 80, 255), (250, 240, 120, 255)])
    conifer(d, 22, 56, 34, DARK_GREEN)
    conifer(d, 44, 56, 46, DARK_GREEN)


def canopy_projection(img, d):
    d.ellipse([p(8), p(40), p(56), p(60)], fill=(120, 200, 120, 160))
    conifer(d, 32, 52, 46, GREEN)


def tree_height(img, d):
    conifer(d, 24, 58, 52, GREEN)
    arrow(d, (50, 32), (50, 6), RED, 3, 6)
    arrow(d, (50, 32), (50, 58), RED, 3, 6)


def octree(img, d):
    rect(d, (6, 6, 58, 58), fill=None, outline=INK, width=3)
    line(d, [(32, 6), (32, 58)], INK, 3)
    line(d, [(6, 32), (58, 32)], INK, 3)
    line(d, [(45, 6), (45, 32)], INK, 2)
    line(d, [(32, 19), (58, 19)], INK, 2)
    rect(d, (33, 20, 44, 31), fill=(46, 160, 67, 200), outline=None)
    rect(d, (8, 34, 30, 56), fill=(46, 160, 67, 140), outline=None)


def slope(img, d):
    d.polygon(pts([(4, 58), (60, 58), (60, 14)]), fill=(160, 120, 80, 255))
    line(d, [(36, 58), (36, 50)], INK, 2)
    d.arc([p(28), p(46), p(44), p(62)], 270, 330, fill=INK, width=p(2))
    text(d, (20, 20), "%", 22, INK)


def sun_icon(img, d):
    sun(d, 32, 32, 14)


def sunlight_shadow(img, d):
    sun(d, 16, 16, 7)
    d.ellipse([p(26), p(48), p(62), p(60)], fill=(60, 60, 60, 180))
    conifer(d, 40, 54, 36, GREEN)


def wind(img, d):
    for y, length in ((18, 40), (32, 50), (46, 34)):
        line(d, [(6, y), (6 + length, y)], BLUE, 4)
        d.arc([p(length - 4), p(y - 10), p(length + 12), p(y)], 90, 360, fill=BLUE, width=p(4))


def wind_flow(img, d):
    for k, y in enumerate((16, 32, 48)):
        pts_line = [(x, y + 5 * math.sin((x + k * 9) / 7)) for x in range(4, 52, 2)]
        line(d, pts_line, LIGHT_BLUE if k == 1 else BLUE, 3)
        arrow(d, pts_line[-2], (58, pts_line[-1][1]), BLUE, 3, 6)


def footprint(img, d):
    d.ellipse([p(18), p(20), p(42), p(60)], fill=INK)
    for x, y, r in ((18, 14, 5), (27, 9, 4.5), (35, 8, 4), (42, 11, 3.5), (47, 17, 3)):
        dot(d, x, y, r, INK)


def non_ground_points(img, d):
    d.rectangle([p(4), p(48), p(60), p(60)], fill=(160, 120, 80, 255))
    cloud_points(d, 5, 24, (8, 6, 56, 42), lambda i, x, y: GREEN)


def effect_edl(img, d):
    d.polygon(pts([(4, 56), (20, 24), (32, 38), (46, 14), (60, 56)]), fill=GREY, outline=INK)
    line(d, [(4, 56), (20, 24), (32, 38), (46, 14), (60, 56)], INK, 4)
    text(d, (32, 50), "EDL", 13, WHITE)


def effect_ssao(img, d):
    gradient_bar(img, (4, 40, 60, 60), [(60, 60, 60, 255), (220, 220, 220, 255)])
    dot(d, 32, 30, 18, (200, 200, 200, 255))
    d.ellipse([p(18), p(16), p(40), p(38)], fill=WHITE)
    text(d, (32, 52), "AO", 12, INK)


def logo(outline_only, color):
    def draw(img, d):
        if outline_only:
            conifer(d, 32, 60, 56, outline=color, width=4)
        else:
            conifer(d, 32, 60, 56, color)
    return draw


def logo_outlined(img, d):
    conifer(d, 32, 60, 56, VERMILLION)
    conifer(d, 32, 60, 56, outline=INK, width=2)


ICONS = {
    "3d_bounding_box.png": bounding_box,
    "about.png": about,
    "background_color.png": background_color,
    "canopy_height_model.png": canopy_height_model,
    "canopy_projection.png": canopy_projection,
    "clear_recent_files.png": clear_recent_files,
    "coloring_classification.png": coloring_classification,
    "coloring_gpstime.png": coloring_gpstime,
    "coloring_height.png": coloring_height,
    "coloring_intensity.png": coloring_intensity,
    "coloring_number_of_return.png": coloring_number_of_return,
    "coloring_return_num.png": coloring_return_num,
    "coloring_unique.png": coloring_unique,
    "corner_axes.png": corner_axes,
    "cross_section.png": cross_section,
    "effect_edl.png": effect_edl,
    "effect_ssao.png": effect_ssao,
    "exit.png": exit_icon,
    "file_open.png": file_open,
    "file_save.png": file_save,
    "grid.png": grid,
    "left-footprint-xxl.png": footprint,
    "legend.png": legend,
    "non_ground_points.png": non_ground_points,
    "octree.png": octree,
    "pick_pivot_point_automatically.png": pivot_auto,
    "pick_pivot_point_manually.png": pivot_manual,
    "pivot_point.png": pivot_point,
    "point_size_minus.png": point_size("-"),
    "point_size_plus.png": point_size("+"),
    "rgb.png": rgb,
    "Tarnwick_outline.png": logo(True, INK),
    "Tarnwick_vermillion.png": logo(False, VERMILLION),
    "Tarnwick_vermillion_outline.png": logo_outlined,
    "scalar_field.png": scalar_field,
    "scale_bar.png": scale_bar,
    "slope.png": slope,
    "sun-2-xxl.png": sun_icon,
    "sunlight_shadow.png": sunlight_shadow,
    "tree_height.png": tree_height,
    "view_back.png": view_dir("K", "front"),
    "view_bottom.png": view_dir("B", "front"),
    "view_front.png": view_dir("F", "front"),
    "view_left.png": view_dir("L", "front"),
    "view_mode_orthographic.png": orthographic,
    "view_mode_perspective.png": perspective,
    "view_pan.png": view_pan,
    "view_right.png": view_dir("R", "side"),
    "view_snapshot.png": snapshot,
    "view_top.png": view_dir("T", "top"),
    "wind.png": wind,
    "wind_flow.png": wind_flow,
}


def render(draw):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    draw(img, ImageDraw.Draw(img))
    return img.resize((SIZE, SIZE), Image.LANCZOS)


def main():
    for name, draw in ICONS.items():
        render(draw).save(os.path.join(HERE, name), optimize=True)
    render(logo_outlined).save(os.path.join(HERE, "Tarnwick_vermillion_outline.ico"),
                               sizes=[(16, 16), (32, 32), (48, 48), (64, 64)])


if __name__ == "__main__":
    main()
