#ifndef TARNWICK_CRS_UNITS_H
#define TARNWICK_CRS_UNITS_H

// The units in which the panels, legends and labels show values in a CRS: distances in its horizontal unit,
// heights in its height unit (tq::CrsInfo::height_unit), areas in the square of the horizontal unit; for no
// CRS those of EPSG:28992, metres, in which such a cloud is exported. Each call looks the CRS up in the PROJ
// database. GUI thread.

#include <QString>

#include <tavmar/core/coordinate_system.h>

// The suffix of a distance in the horizontal unit, as the panels show it (" m", " ft", " US ft", " deg", else
// a space and PROJ's name of the unit); empty when the CRS does not tell its unit.
QString lengthUnitSuffix(const tq::CoordinateSystem &crs);
// The suffix of a height, in the same forms; empty when the CRS does not tell the unit of its heights.
QString heightUnitSuffix(const tq::CoordinateSystem &crs);
// The suffix of an area: that of a distance followed by "²", or by "2" in plain text; empty where the distance
// has none.
QString areaUnitSuffix(const tq::CoordinateSystem &crs, bool superscript);

#endif
