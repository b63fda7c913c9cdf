/* The version of the Orvan libraries and programs: the one place it is
 * written. The build reads it from here (CMakeLists.txt) and the libraries
 * report it (the operation log's first line). */
#ifndef ORVAN_VERSION_H
#define ORVAN_VERSION_H

#define ORVAN_VERSION_MAJOR 2
#define ORVAN_VERSION_MINOR 1
#define ORVAN_VERSION_PATCH 0
#define ORVAN_VERSION_BUILD 33

#endif
