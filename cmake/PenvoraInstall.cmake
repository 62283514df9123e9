# How the suite's programs install (cmake --install <build> [--prefix <dir>]):
#   <prefix>/bin/<program>
#   <prefix>/share/applications/<program>.desktop   (the desktop's application menu)
#   <prefix>/share/icons/hicolor/scalable/apps/penvora.svg
#   <prefix>/share/doc/penvora/README.md            (the recorder's help page)
#   <prefix>/share/penvora/<tool>/...               (files a program reads at run time)
# On Windows the data files go beside the executables instead.
#
# A program's CMakeLists.txt calls
#   penvora_install_app(<target> DESKTOP <file.desktop.in>
#                       [DATA_DIR <tool> FILES <file>... [SOUNDS <file>...]])
# The desktop entry template may use @PENVORA_BINDIR@, the installed bin folder,
# which is filled in at install time (so --prefix is honoured).

include(GNUInstallDirs)

if(WIN32)
  set(PENVORA_DOCDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(PENVORA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/penvora)
endif()

# The folder (relative to the prefix) of a tool's run-time files.
function(penvora_data_dir tool out_var)
  if(WIN32)
    set(${out_var} ${CMAKE_INSTALL_BINDIR} PARENT_SCOPE)
  else()
    set(${out_var} ${CMAKE_INSTALL_DATADIR}/penvora/${tool} PARENT_SCOPE)
  endif()
endfunction()

function(penvora_install_app target)
  cmake_parse_arguments(APP "" "DESKTOP;DATA_DIR" "FILES;SOUNDS" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(APP_DATA_DIR)
    penvora_data_dir(${APP_DATA_DIR} data_dir)
    if(APP_FILES)
      install(FILES ${APP_FILES} DESTINATION ${data_dir})
    endif()
    if(APP_SOUNDS)
      install(FILES ${APP_SOUNDS} DESTINATION ${data_dir}/sounds)
    endif()
  endif()
  if(APP_DESKTOP AND NOT WIN32 AND NOT APPLE)
    get_filename_component(desktop_template ${APP_DESKTOP} ABSOLUTE)
    set(desktop_dir ${CMAKE_INSTALL_DATADIR}/applications)
    install(CODE "
      set(PENVORA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      set(desktop_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${desktop_dir}/${target}.desktop\")
      message(STATUS \"Installing: \${desktop_file}\")
      configure_file(\"${desktop_template}\" \"\${desktop_file}\" @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${desktop_file}\")
    ")
  endif()
endfunction()

# Shared by every program: the icon the desktop entries name, and the README
# the recorder's help links to (with the pictures and pages it links to).
install(FILES ${PROJECT_SOURCE_DIR}/apps/icons/penvora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PENVORA_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${PENVORA_DOCDIR}/docs FILES_MATCHING PATTERN "*.png" PATTERN "*.md")
