# Installation layout:
#   lib/ombelune-desktop/ombelune-desktop   the program; its folder is the resource folder, where
#   lib/ombelune-desktop/python/, runtime/  the backend is looked for (installed when given)
#   lib/ombelune-desktop/web-process/       the module WebKit loads into the web processes
#   bin/ombelune-desktop                    a link to the program
#   share/applications/, share/icons/hicolor/<size>/apps/   the desktop entry and the icons
#   share/doc/ombelune-desktop/             the fonts' licence
include(GNUInstallDirs)

# The identity comes from the constants the program is built with, so that the desktop entry,
# the icon names and the program cannot disagree.
function(omb_identity_constant var name)
  file(STRINGS ${CMAKE_SOURCE_DIR}/config/app_context.h line ENCODING UTF-8
    REGEX "inline constexpr std::string_view ${name} = \"")
  string(REGEX REPLACE ".*= \"([^\"]*)\".*" "\\1" value "${line}")
  if(value STREQUAL "")
    message(FATAL_ERROR "${name} not found in config/app_context.h")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
omb_identity_constant(OMB_PRODUCT_NAME kProductName)
omb_identity_constant(OMB_IDENTIFIER kIdentifier)
omb_identity_constant(OMB_INTERNAL_NAME kInternalName)
omb_identity_constant(OMB_DESCRIPTION kDescription)

set(OMB_INSTALL_APPDIR lib/${OMB_INTERNAL_NAME})
# By name: the link in bin/ is on the search path wherever the package is installed.
set(OMB_EXEC ${OMB_EXE_NAME})

install(TARGETS ${OMB_EXE_NAME} RUNTIME DESTINATION ${OMB_INSTALL_APPDIR})
# The program looks for the module in web-process/ beside itself (platform/gtk/web_process/).
install(TARGETS omb_navigation_module LIBRARY DESTINATION ${OMB_INSTALL_APPDIR}/web-process)
# The link is made in the build folder and installed as a file, so that it is listed in
# install_manifest.txt and removed with everything else. Relative, so any prefix works.
file(RELATIVE_PATH OMB_LINK_TARGET /prefix/${CMAKE_INSTALL_BINDIR}
  /prefix/${OMB_INSTALL_APPDIR}/${OMB_EXE_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ${OMB_LINK_TARGET} ${CMAKE_BINARY_DIR}/packaging/bin/${OMB_EXE_NAME} SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/${OMB_EXE_NAME}
  DESTINATION ${CMAKE_INSTALL_BINDIR})

# The backend (a Python runtime and its launcher) is not part of this tree: give the folder that
# holds its python/ and runtime/ folders to install it beside the program.
set(OMBELUNE_BACKEND_DIR "" CACHE PATH "Folder holding the backend's python/ and runtime/ folders")
foreach(part python runtime)
  if(OMBELUNE_BACKEND_DIR AND IS_DIRECTORY ${OMBELUNE_BACKEND_DIR}/${part})
    install(DIRECTORY ${OMBELUNE_BACKEND_DIR}/${part} DESTINATION ${OMB_INSTALL_APPDIR}
      USE_SOURCE_PERMISSIONS)
  endif()
endforeach()

# The 48 x 48 icon is taken out of icon.ico by config/CMakeLists.txt, for the window's icons too;
# building the program makes it.
foreach(pair "${CMAKE_SOURCE_DIR}/icons/32x32.png;32x32" "${OMB_ICON_48};48x48"
    "${CMAKE_SOURCE_DIR}/icons/128x128.png;128x128"
    "${CMAKE_SOURCE_DIR}/icons/128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME ${OMB_IDENTIFIER}.png)
endforeach()

# StartupWMClass is the identifier: the program's windows carry it as their class (X11) and
# application id (Wayland), which is how docks tie a window to this entry and its icon.
configure_file(${CMAKE_SOURCE_DIR}/packaging/com.ombelune.locale.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/${OMB_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${OMB_IDENTIFIER}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The embedded Noto Kufi Arabic fonts are under the SIL Open Font License, whose text must go
# with every copy of them.
install(FILES ${CMAKE_SOURCE_DIR}/startup_page/fonts/OFL-NotoKufiArabic.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${OMB_INTERNAL_NAME})
