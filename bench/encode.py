"""encode.py KIND LOOK SOURCE OUT: Pillow's part of making the bench pictures.

  mono: mode 1, which Pillow writes as 1 bit in 1 plane (dithered for photo-like)
  c16:  16 colours as a PPM, for netpbm's ppmtopcx to write as 1 bit in 4 planes
  c256: mode P, which Pillow writes as 8 bits in 1 plane with the palette trailer

Photo-like sources are dithered, as pictures of that kind usually are; flat ones keep
their solid colours."""
import sys

from PIL import Image


def quantized(image, colours, dither):
    picked = image.quantize(colours)
    if not dither:
        return picked
    # Only the picked colours: the padding of a full palette would add black.
    palette = Image.new("P", (1, 1))
    palette.putpalette(picked.getpalette()[:3 * colours])
    return image.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG)


def main():
    kind, look, source, out = sys.argv[1:5]
    dither = look == "photo"
    image = Image.open(source).convert("RGB")
    if kind == "mono":
        image.convert("1", dither=Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE).save(
            out, format="PCX")
    elif kind == "c16":
        quantized(image, 16, dither).convert("RGB").save(out, format="PPM")
    elif kind == "c256":
        quantized(image, 256, dither).save(out, format="PCX")
    else:
        sys.exit(f"encode.py: unknown kind {kind}")


if __name__ == "__main__":
    main()
