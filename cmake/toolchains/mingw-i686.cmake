# 32-bit Windows (the records' own 32-bit layouts).
set(ORVAN_MINGW_TRIPLET i686-w64-mingw32)
set(ORVAN_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
