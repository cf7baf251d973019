/*
 * Keeps marked symbols visible outside the shared library.
 */
#ifndef TAV_FILEIO_EXPORT_H
#define TAV_FILEIO_EXPORT_H

#define TAV_FILEIO_EXPORT __attribute__((visibility("default")))

#endif
