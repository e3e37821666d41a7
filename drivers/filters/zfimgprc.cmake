# The image processor ZFIMGPRC over Leptonica (Debian's libleptonica-dev):
# the page operations (zfimgprc_ops.cpp, a static library) and the element
# of the pipe (zfimgprc.cpp).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEL_LEPTONICA REQUIRED IMPORTED_TARGET lept)

add_library(zel_imgprc_ops STATIC ${CMAKE_CURRENT_LIST_DIR}/zfimgprc_ops.cpp)
target_include_directories(zel_imgprc_ops PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zel_imgprc_ops PUBLIC zeldflt PkgConfig::ZEL_LEPTONICA)

zel_add_filter(zfimgprc LIBRARIES zel_imgprc_ops)
