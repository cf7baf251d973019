#!/usr/bin/env python3
"""What GDAL reads as the CRS of a LAS file's GeoTIFF keys, and of an exported GeoTIFF and projection file.

Usage: crs_oracle.py SOURCE.las EXPORT.tif EXPORT.prj WORK_DIR [SAVED.las]

The source's GeoKeyDirectory, GeoDoubleParams and GeoAsciiParams records (the first of each) are copied
verbatim into a 1 x 1 GeoTIFF, which GDAL then reads as it reads any GeoTIFF. Prints one JSON object:
for "source", "tif" and "prj", the CRS read ("none" when there is none: no keys, keys GDAL ignores or that
define only a local CRS, a CRS whose WKT PROJ does not read back or whose ellipsoid GDAL could not retrieve,
no file) with its EPSG code (0 without one), and whether "tif" and "prj" are the same CRS as the source and
as each other; whether the projection file is there but PROJ cannot read it, and whether every GeoDoubleParams
value of the exported GeoTIFF is finite. With SAVED.las, the same for the WKT record of that LAS file.
"""
import json
import math
import os
import struct
import sys

from osgeo import gdal, osr

gdal.UseExceptions()
osr.UseExceptions()
gdal.PushErrorHandler('CPLQuietErrorHandler')


def las_crs_records(path):
    data = open(path, 'rb').read()
    minor = data[25]
    header_size, = struct.unpack_from('<H', data, 94)
    vlr_count, = struct.unpack_from('<I', data, 100)
    records = []
    pos = header_size
    for _ in range(vlr_count):
        user = data[pos + 2:pos + 18].split(b'\0')[0]
        record, length = struct.unpack_from('<HH', data, pos + 18)
        records.append((user, record, data[pos + 54:pos + 54 + length]))
        pos += 54 + length
    if minor >= 4 and header_size >= 375:
        pos, count = struct.unpack_from('<QI', data, 235)
        for _ in range(count):
            if pos + 60 > len(data):
                break
            user = data[pos + 2:pos + 18].split(b'\0')[0]
            record, = struct.unpack_from('<H', data, pos + 18)
            length, = struct.unpack_from('<Q', data, pos + 20)
            records.append((user, record, data[pos + 60:pos + 60 + length]))
            pos += 60 + length
    found = {}
    for user, record, payload in records:
        if user == b'LASF_Projection' and record in (34735, 34736, 34737, 2112) and record not in found:
            found[record] = payload
    return found


def write_key_tiff(path, records):
    entries = [(256, 4, 1, struct.pack('<I', 1)), (257, 4, 1, struct.pack('<I', 1)),
               (258, 3, 1, struct.pack('<H', 32)), (259, 3, 1, struct.pack('<H', 1)),
               (262, 3, 1, struct.pack('<H', 1)), (273, 4, 1, struct.pack('<I', 8)),
               (277, 3, 1, struct.pack('<H', 1)), (278, 4, 1, struct.pack('<I', 1)),
               (279, 4, 1, struct.pack('<I', 4)), (284, 3, 1, struct.pack('<H', 1)),
               (339, 3, 1, struct.pack('<H', 3)), (33550, 12, 3, struct.pack('<3d', 1, 1, 0)),
               (33922, 12, 6, struct.pack('<6d', 0, 0, 0, 0, 0, 0))]
    keys = records.get(34735, b'')
    doubles = records.get(34736, b'')
    ascii_params = records.get(34737, b'')
    entries.append((34735, 3, len(keys) // 2, keys[:len(keys) // 2 * 2]))
    if doubles:
        entries.append((34736, 12, len(doubles) // 8, doubles[:len(doubles) // 8 * 8]))
    if ascii_params:
        entries.append((34737, 2, len(ascii_params), ascii_params))
    data_offset = 12 + 2 + 12 * len(entries) + 4
    directory, values = struct.pack('<H', len(entries)), b''
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            directory += struct.pack('<HHI', tag, kind, count) + value.ljust(4, b'\0')
        else:
            directory += struct.pack('<HHII', tag, kind, count, data_offset + len(values))
            values += value + (b'\0' if len(value) % 2 else b'')
    directory += struct.pack('<I', 0)
    with open(path, 'wb') as out:
        out.write(b'II' + struct.pack('<HI', 42, 12) + struct.pack('<f', 0.0) + directory + values)


def wkt_crs(wkt):
    """The CRS PROJ reads from a WKT; None when it reads none."""
    srs = osr.SpatialReference()
    try:
        srs.ImportFromWkt(wkt)
    except RuntimeError:
        return None
    return srs


def raster_crs(path):
    try:
        srs = gdal.Open(path).GetSpatialRef()
    except RuntimeError:
        return None
    if srs is None or srs.IsLocal():
        return None
    # GDAL stands in WGS 84 for an ellipsoid the keys do not give
    wkt = srs.ExportToWkt()
    return srs if 'unretrievable' not in wkt and wkt_crs(wkt) is not None else None


def prj_crs(path):
    if not os.path.exists(path):
        return None
    srs = wkt_crs(open(path).read())
    return srs if srs is not None and not srs.IsLocal() else None


def prj_unreadable(path):
    return os.path.exists(path) and wkt_crs(open(path).read()) is None


def tiff_doubles(path):
    """The GeoDoubleParams of a little-endian classic TIFF."""
    data = open(path, 'rb').read()
    ifd, = struct.unpack_from('<I', data, 4)
    count, = struct.unpack_from('<H', data, ifd)
    for i in range(count):
        tag, kind, values, offset = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
        if tag == 34736 and kind == 12:
            return struct.unpack_from('<%dd' % values, data, offset)
    return ()


def epsg(srs):
    if srs is None:
        return 0
    name, code = srs.GetAuthorityName(None), srs.GetAuthorityCode(None)
    if name == 'EPSG' and code is not None:
        return int(code)
    matches = srs.FindMatches()
    full = [m for m, confidence in matches if confidence == 100]
    if len(full) == 1 and full[0].GetAuthorityName(None) == 'EPSG':
        return int(full[0].GetAuthorityCode(None))
    return 0


def same(a, b):
    if a is None or b is None:
        return a is None and b is None
    return bool(a.IsSame(b, ['IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES']))


def describe(srs):
    if srs is None:
        return {'crs': 'none', 'epsg': 0}
    return {'crs': srs.GetName(), 'epsg': epsg(srs)}


def projected_code_only(keys):
    """Whether the keys give a geographic model whose only code is a projected CRS. GDAL then reads the
    geographic base of that code, in degrees, over coordinates in the projected CRS's units: no usable CRS."""
    values = struct.unpack_from('<%dH' % (len(keys) // 2), keys)
    entries = {values[i]: values[i + 1:i + 4] for i in range(4, len(values) - 3, 4)}
    direct = {key: entry[2] for key, entry in entries.items() if entry[0] == 0}
    projected = direct.get(3072, 0)
    return direct.get(1024) == 2 and direct.get(2048, 0) == 0 and 1 <= projected < 32767


def main():
    source_las, tif, prj, work = sys.argv[1:5]
    records = las_crs_records(source_las)
    source = None
    if 34735 in records:
        key_tiff = os.path.join(work, os.path.basename(source_las) + '.keys.tif')
        write_key_tiff(key_tiff, records)
        source = None if projected_code_only(records[34735]) else raster_crs(key_tiff)
    exported_tif, exported_prj = raster_crs(tif), prj_crs(prj)
    read = {'source': describe(source), 'tif': describe(exported_tif), 'prj': describe(exported_prj),
            'tif_is_source': same(exported_tif, source), 'prj_is_source': same(exported_prj, source),
            'tif_is_prj': same(exported_tif, exported_prj), 'prj_unreadable': prj_unreadable(prj),
            'tif_doubles_finite': all(math.isfinite(value) for value in tiff_doubles(tif))}
    if len(sys.argv) > 5:
        wkt = las_crs_records(sys.argv[5]).get(2112, b'').split(b'\0')[0].decode('latin-1')
        saved = wkt_crs(wkt) if wkt else None
        read.update({'las_wkt': describe(saved), 'las_wkt_is_source': same(saved, source),
                     'las_wkt_unreadable': bool(wkt) and saved is None})
    print(json.dumps(read))


main()
