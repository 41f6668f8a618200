# What an install puts beside the programs, made at build time where it
# must be: the manual pages and the changelog compressed (as Debian keeps
# them), the README with its links pointing where the files are installed,
# and the sample magazines compiled from examples/ by this build's leafbind
# (through the emulator when cross-compiling), which a first package
# install copies into the door's directory.
set(_pkg ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_pkg})

# A stripped program loses the notes and the compilers' banners as well,
# as Debian strips its own.
if(CMAKE_STRIP)
  file(WRITE ${_pkg}/strip
    "#!/bin/sh\nexec '${CMAKE_STRIP}' --remove-section=.comment --remove-section=.note \"$@\"\n")
  file(CHMOD ${_pkg}/strip PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(CMAKE_STRIP ${_pkg}/strip)
endif()

set(_compressed)
foreach(_src docs/man/leafbind.1 docs/man/leafdoor.1 packaging/debian/changelog)
  get_filename_component(_name ${_src} NAME)
  add_custom_command(OUTPUT ${_pkg}/${_name}.gz
    COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/${_src}' > '${_pkg}/${_name}.gz'"
    DEPENDS ${PROJECT_SOURCE_DIR}/${_src} VERBATIM)
  list(APPEND _compressed ${_pkg}/${_name}.gz)
endforeach()

# Installed, the README sits in the documentation directory beside the
# guide and the pictures; the hosting recipes are with the examples.
file(READ ${PROJECT_SOURCE_DIR}/README.md _readme)
string(REPLACE "](docs/images/" "](images/" _readme "${_readme}")
string(REPLACE "](docs/" "](" _readme "${_readme}")
string(REPLACE "](examples/hosting/README.md)" "](../../leafbind/examples/hosting/README.md)" _readme "${_readme}")
string(REPLACE "`man -l docs/man/leafbind.1`, `man -l docs/man/leafdoor.1`" "`man leafbind`, `man leafdoor`"
       _readme "${_readme}")
file(WRITE ${_pkg}/README.md "${_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

string(JOIN " " _emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
file(GENERATE OUTPUT ${_pkg}/leafbind-run
  CONTENT "#!/bin/sh\nexec ${_emulator} '$<TARGET_FILE:leafbind>' \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GLOB_RECURSE _example_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/issue*/*)
set(_magazines ${_pkg}/magazines/v001i001.mag ${_pkg}/magazines/v001i002.mag ${_pkg}/magazines/NightOwl.pub)
add_custom_command(OUTPUT ${_magazines}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pkg}/samples
  COMMAND ${CMAKE_COMMAND} -E env LEAFBIND=${_pkg}/leafbind-run bash ${PROJECT_SOURCE_DIR}/examples/build.sh
          ${_pkg}/samples
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg}/magazines
  COMMAND ${CMAKE_COMMAND} -E copy ${_pkg}/samples/v001i001.mag ${_pkg}/samples/v001i002.mag
          ${_pkg}/samples/NightOwl.pub ${_pkg}/magazines/
  DEPENDS leafbind ${_example_sources} ${PROJECT_SOURCE_DIR}/examples/build.sh
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${_compressed} ${_magazines})

install(FILES ${_pkg}/leafbind.1.gz ${_pkg}/leafdoor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/README.md docs/sysop-guide.md docs/script-language.md ${_pkg}/changelog.gz
        packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_magazines} DESTINATION ${CMAKE_INSTALL_DATADIR}/leafbind/magazines)
install(FILES packaging/LEAFBIND.CFG DESTINATION ${CMAKE_INSTALL_DATADIR}/leafbind)
# The service: units installed disabled, the user, its directories.
install(FILES packaging/systemd/leafdoor.socket packaging/systemd/leafdoor@.service
        DESTINATION lib/systemd/system)
install(FILES packaging/leafdoor.sysusers DESTINATION lib/sysusers.d RENAME leafdoor.conf)
install(FILES packaging/leafdoor.tmpfiles DESTINATION lib/tmpfiles.d RENAME leafdoor.conf)
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME leafbind)
