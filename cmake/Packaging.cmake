# Manual pages, bash completion, AppStream data, documents, and the Debian package:
#   cpack -G DEB   (in the build folder) -> ponderalis_<version>_amd64.deb
include(GNUInstallDirs)

# Manual pages and the Debian changelog go compressed, as Debian installs them. The pages get the
# project's version in build/man/ first.
find_program(GZIP gzip REQUIRED)
file(GLOB MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
set(COMPRESSED_DOCS)
foreach(source IN LISTS MAN_PAGES)
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  set(gz ${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${GZIP} -9nc ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND COMPRESSED_DOCS ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND COMPRESSED_DOCS ${CHANGELOG_GZ})
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_DOCS})

set(PONDERALIS_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/ponderalis)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${PONDERALIS_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${CHANGELOG_GZ}
        DESTINATION ${PONDERALIS_DOCDIR})

# One completion script, made from the option tables, under the name of each program, where
# bash-completion loads it.
add_executable(make_completion src/settings/completion_main.cpp)
target_link_libraries(make_completion PRIVATE ponderalis_core)
set(COMPLETION ${CMAKE_BINARY_DIR}/completion/ponderalis.bash)
add_custom_command(OUTPUT ${COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
  COMMAND make_completion ${CMAKE_SOURCE_DIR}/data/completion/ponderalis.bash.in ${COMPLETION}
  DEPENDS make_completion ${CMAKE_SOURCE_DIR}/data/completion/ponderalis.bash.in VERBATIM)
add_custom_target(completion ALL DEPENDS ${COMPLETION})
foreach(program ponderalis ponderalis-run ponderalis-tnf ponderalis-sweep ponderalis-render)
  if(TARGET ${program})
    install(FILES ${COMPLETION}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  endif()
endforeach()
if(PONDERALIS_GUI)
  install(FILES ${CMAKE_SOURCE_DIR}/data/ponderalis.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME io.github.ponderalis.Ponderalis.metainfo.xml)
endif()

set(CPACK_PACKAGE_NAME ponderalis)
set(CPACK_PACKAGE_VENDOR "The Ponderalis developers")
set(CPACK_PACKAGE_CONTACT "The Ponderalis developers <ponderalis-devel@users.noreply.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ponderalis)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# What the libraries alone do not name: Qt's screen plugins for the window, Python and numpy
# for the module; Qt's own translations and a cluster are welcome, not needed.
set(PONDERALIS_DEB_DEPENDS qt6-qpa-plugins)
if(TARGET ponderalis_python)
  string(APPEND PONDERALIS_DEB_DEPENDS ", python3, python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${PONDERALIS_DEB_DEPENDS})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, python3-matplotlib, python3-h5py")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client, hdf5-tools")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of small systems of point particles in extended precision")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ponderalis simulates up to 48 point particles (taons), each with a strength A
and a length scale B, under one of three pairwise interaction laws, stepped in
80-bit extended precision so that a saved and continued run gives the same
bits as one long run.
.
It shows the system as a rotatable three-dimensional picture and a listing,
edits it in a dialog and saves it in a fixed 3912-byte file. The package also
holds a batch runner (ponderalis-run) that can keep its runs in HDF5, a text
form of taon files (ponderalis-tnf), parameter sweeps on every core or as a
Slurm job array (ponderalis-sweep), a video renderer that needs no display
(ponderalis-render) and the Python module ponderalis, with example systems,
manual pages and bash completion. The window speaks English, Russian and
Polish.")
include(CPack)
