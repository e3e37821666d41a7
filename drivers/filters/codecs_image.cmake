# The image codec filters: JPEG over libjpeg-turbo, JPEG 2000 over
# OpenJPEG, GIF over giflib, and PCX, DCX, PICT and PDA, which no
# maintained library in Debian writes, with coders of our own. imgkit/
# holds what they share beyond the kit.
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEL_OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)

add_library(zel_filter_imgkit STATIC imgkit/imgkit.cpp)
target_include_directories(zel_filter_imgkit PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/imgkit)
target_link_libraries(zel_filter_imgkit PUBLIC zel_filter_kit)

zel_add_filter(zfjpgenc LIBRARIES zel_filter_imgkit JPEG::JPEG)
zel_add_filter(zfj2kenc LIBRARIES zel_filter_imgkit PkgConfig::ZEL_OPENJPEG)
zel_add_filter(zfj2kdec LIBRARIES zel_filter_imgkit PkgConfig::ZEL_OPENJPEG)
zel_add_filter(zfgifenc LIBRARIES zel_filter_imgkit GIF::GIF)
zel_add_filter(zfgifdec LIBRARIES zel_filter_imgkit GIF::GIF)
zel_add_filter(zfgiff LIBRARIES zel_filter_imgkit)
target_sources(zel_filter_imgkit PRIVATE imgkit/pcx.cpp)
zel_add_filter(zfpcxenc LIBRARIES zel_filter_imgkit)
zel_add_filter(zfpcxinv LIBRARIES zel_filter_imgkit)
zel_add_filter(zfpcxdec LIBRARIES zel_filter_imgkit)
zel_add_filter(zfpcxf LIBRARIES zel_filter_imgkit)
zel_add_filter(zfdcx LIBRARIES zel_filter_imgkit)
zel_add_filter(zfpict LIBRARIES zel_filter_imgkit)
zel_add_filter(zfpda LIBRARIES zel_filter_imgkit)
