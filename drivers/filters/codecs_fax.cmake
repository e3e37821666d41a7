# The fax, LZW, JBIG and TIFF file filters, over libtiff and jbigkit.
# faxkit/ holds what they share: the run form read and written, libtiff's
# codecs on a TIFF in memory, the JBIG encoder.
find_package(TIFF REQUIRED)
find_path(ZEL_JBIG_INCLUDE_DIR jbig.h REQUIRED)
find_library(ZEL_JBIG_LIBRARY jbig REQUIRED)

add_library(zel_filter_faxkit STATIC
  faxkit/tiffmem.cpp faxkit/faxcodec.cpp faxkit/jbigenc.cpp faxkit/jbiggray.cpp)
target_include_directories(zel_filter_faxkit PRIVATE ${ZEL_JBIG_INCLUDE_DIR})
target_link_libraries(zel_filter_faxkit PUBLIC zel_filter_kit TIFF::TIFF ${ZEL_JBIG_LIBRARY})

zel_add_filter(zfg4enc LIBRARIES zel_filter_faxkit)
zel_add_filter(zfg3enc LIBRARIES zel_filter_faxkit)
zel_add_filter(zfmhenc LIBRARIES zel_filter_faxkit)
zel_add_filter(zfg4dec LIBRARIES zel_filter_faxkit)
zel_add_filter(zfg3dec LIBRARIES zel_filter_faxkit)
zel_add_filter(zflzwenc LIBRARIES zel_filter_faxkit)
zel_add_filter(zflzwdec LIBRARIES zel_filter_faxkit)
zel_add_filter(zfjbgrun LIBRARIES zel_filter_faxkit)
zel_add_filter(zfjbg4 LIBRARIES zel_filter_faxkit)
zel_add_filter(zfjbg8 LIBRARIES zel_filter_faxkit)
zel_add_filter(zftiff)  # our own writer: the kit alone
