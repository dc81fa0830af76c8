# Installation: the host program and the tools, the static library with the
# headers that front ends and maintenance programs need (the exchange files,
# the configuration and the game list), the shared library with the C
# interface of the exchange files, a CMake package (find_package(Corvanth)
# gives the targets Corvanth::corvanth and Corvanth::corvanth_shared),
# pkg-config files (corvanth, corvanth-c), the man pages and the guides.
include(GNUInstallDirs)
# The documents go to share/doc/corvanth, the package's name in lower case
# as distributions have it, unless -DCMAKE_INSTALL_DOCDIR=... chooses another.
set(CORVANTH_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CORVANTH_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvanth)
endif()
include(CMakePackageConfigHelpers)

set(CORVANTH_INCLUDE_SUBDIR corvanth)
set(CORVANTH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvanth)

# Headers of the library's public face, by their place under src/; each
# includes only headers of this list.
set(CORVANTH_PUBLIC_HEADERS
  exchange/orders.h
  exchange/report.h
  services/config.h
  services/gamlst.h
  util/location.h
  util/name.h
  util/result.h
  util/version.h)

set_target_properties(corvanth_core PROPERTIES EXPORT_NAME corvanth)
target_compile_features(corvanth_core INTERFACE cxx_std_17)
# The record's checksums come from xxHash, which a program linking the static
# library links too.
set(CORVANTH_PC_LIBS " -lxxhash")
if(CORVANTH_SANITIZE)
  # A library built with the sanitizers needs their run-time libraries
  # wherever it is linked.
  set(CORVANTH_SANITIZE_LINK -fsanitize=address,undefined)
  target_link_options(corvanth_core INTERFACE $<INSTALL_INTERFACE:${CORVANTH_SANITIZE_LINK}>)
  string(REPLACE ";" " " CORVANTH_SANITIZE_PC " ${CORVANTH_SANITIZE_LINK}")
  string(APPEND CORVANTH_PC_LIBS "${CORVANTH_SANITIZE_PC}")
endif()

install(TARGETS corvanth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool corvanth-orders corvanth-report corvanth-admin corvanth-server)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(TARGETS corvanth_core EXPORT CorvanthTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CORVANTH_INCLUDE_SUBDIR} ${CMAKE_INSTALL_INCLUDEDIR})

# The shared library with the C interface (Corvanth::corvanth_shared):
# libcorvanth.so.MAJOR.MINOR.PATCH, its soname libcorvanth.so.MAJOR and the
# link name, and the one header <corvanth/corvanth.h>.
if(TARGET corvanth_shared)
  set_target_properties(corvanth_shared PROPERTIES EXPORT_NAME corvanth_shared)
  if(CORVANTH_SANITIZE)
    target_link_options(corvanth_shared INTERFACE $<INSTALL_INTERFACE:${CORVANTH_SANITIZE_LINK}>)
  endif()
  install(TARGETS corvanth_shared EXPORT CorvanthTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/corvanth/corvanth.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CORVANTH_INCLUDE_SUBDIR})
foreach(header ${CORVANTH_PUBLIC_HEADERS})
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CORVANTH_INCLUDE_SUBDIR}/${subdir})
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/generated/util/package_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CORVANTH_INCLUDE_SUBDIR}/util)

install(EXPORT CorvanthTargets NAMESPACE Corvanth:: DESTINATION ${CORVANTH_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvanthConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvanthConfig.cmake INSTALL_DESTINATION ${CORVANTH_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvanthConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvanthConfig.cmake ${PROJECT_BINARY_DIR}/CorvanthConfigVersion.cmake
  DESTINATION ${CORVANTH_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree may be moved or installed with cmake --install --prefix.
file(RELATIVE_PATH CORVANTH_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" CORVANTH_PC_UP "${CORVANTH_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvanth.pc.in ${PROJECT_BINARY_DIR}/corvanth.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvanth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# pkg-config corvanth-c: the C interface in the shared library.  A program
# linked with it finds the library where the package is: unless the library
# goes to a directory the system searches anyway (a package for /usr), its
# Libs carry -Wl,-rpath,${libdir}, which follows the pkg-config file when the
# tree is moved or installed with cmake --install --prefix.
set(CORVANTH_PC_RPATH " -Wl,-rpath,\${libdir}")
foreach(dir IN LISTS CMAKE_C_IMPLICIT_LINK_DIRECTORIES CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  if(dir STREQUAL CMAKE_INSTALL_FULL_LIBDIR)
    set(CORVANTH_PC_RPATH "")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvanth-c.pc.in ${PROJECT_BINARY_DIR}/corvanth-c.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvanth-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/corvanth.1
  ${PROJECT_SOURCE_DIR}/docs/man/corvanth-orders.1
  ${PROJECT_SOURCE_DIR}/docs/man/corvanth-report.1
  ${PROJECT_SOURCE_DIR}/docs/man/corvanth-admin.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The game server: its manual page, its API document, its pages and the
# example service unit.
if(TARGET corvanth-server)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/corvanth-server.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/server-api.md DESTINATION ${CORVANTH_DOC_DIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/server/pages)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/pages/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvanth/pages)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/corvanth-server.service
    DESTINATION ${CORVANTH_DOC_DIR}/examples/systemd)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/corvanth-rules.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${PROJECT_SOURCE_DIR}/src/exchange/FORMAT.md
  DESTINATION ${CORVANTH_DOC_DIR} RENAME exchange-format.md)
install(FILES ${PROJECT_SOURCE_DIR}/src/data/FORMAT.md
  DESTINATION ${CORVANTH_DOC_DIR} RENAME table-format.md)
install(FILES ${PROJECT_SOURCE_DIR}/src/services/TEXT_FILES.md
  DESTINATION ${CORVANTH_DOC_DIR} RENAME text-files.md)
install(FILES ${PROJECT_SOURCE_DIR}/docs/frontend-guide.md DESTINATION ${CORVANTH_DOC_DIR})
# The example front ends, which the guide walks through, with their build
# files: share/doc/corvanth/examples/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CORVANTH_DOC_DIR}/examples
  USE_SOURCE_PERMISSIONS
  PATTERN "__pycache__" EXCLUDE
  PATTERN "*.pyc" EXCLUDE)
