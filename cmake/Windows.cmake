# The Windows build: the same core, the portable half of the platform layer, and the Win32
# backends of platform/win32 in place of the POSIX, SDL2 and libpng ones. Included from the top
# CMakeLists.txt when cross-building with cmake/mingw-w64.cmake; the Linux build never reads it.
#
# The saver's window is a real HWND (platform/win32/Win32Window) on the shared message window,
# with the system's own dialogs, message boxes and popup menu (platform/win32/DialogWin32.cpp).

enable_language(RC)
find_package(Threads REQUIRED)

set(QUOR_WARNINGS -Wall -Wextra -Werror)
include(cmake/Quorvane.cmake)
# Winsock's headers and ours both want the Windows 2000 interfaces and no min/max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Each platform interface whose Linux backend is replaced by a file of platform/win32.
set(posix_backends
  gdi/PngWriter threads/ThreadsPosix threads/ThreadPriority threads/TickCount sound/SoundSdl
  sockets/BuiltinSockets sockets/SendState sockets/SocketErrors sockets/SocketLibrary sockets/SocketNotices
  window/LoopWaitPosix
  sockets/LocalInterfaces
  registry/RegistryStore system/System system/FileOperations system/ShellLink system/ViewerPosix
  system/EndingSignals system/ArgumentsPosix system/AppsEntryNone system/FileTypesNone
  resources/Resources)
list(JOIN posix_backends "|" posix_pattern)

# The program's resources (sounds, cursors, icons, the popup menu) compiled with windres.
include(cmake/WindowsResources.cmake)

quor_sources(platform_sources platform/gdi platform/threads platform/window platform/resources
  platform/sound platform/sockets platform/registry platform/system platform/dialog platform/saver
  platform/win32)
list(FILTER platform_sources EXCLUDE REGEX "/platform/(${posix_pattern})\\.cpp$")
add_library(quor_platform STATIC ${platform_sources})
quor_target_defaults(quor_platform)
# No socket or network library among them: the one the "winsock" setting names is loaded by its
# name alone, and the IP helper library only when a link asks for the interfaces.
target_link_libraries(quor_platform PUBLIC Threads::Threads user32 gdi32 comctl32 comdlg32 winmm
  ole32 uuid shell32 shlwapi)

include(cmake/CoreLayers.cmake)

# The installer is a program of the graphical subsystem too: no console, its questions in the
# system's message boxes, with its icon, version and manifest.
target_sources(installer PRIVATE ${QUOR_INSTALLER_RC})
target_link_options(installer PRIVATE -mwindows)

# The saver: Quor31.exe, and the same program as Quor31.scr, the name Windows looks for.
add_executable(Quor31 shell/main.cpp ${QUOR_SAVER_RC})
quor_target_defaults(Quor31)
# A program of the graphical subsystem: Windows opens no console window beside the saver. The
# text modes write to the console of the program that started them (Win32SaverApp.cpp).
target_link_options(Quor31 PRIVATE -mwindows)
target_link_libraries(Quor31 PRIVATE quor_core)
add_custom_command(TARGET Quor31 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quor31> ${PROJECT_BINARY_DIR}/Quor31.scr
  VERBATIM)


# The Windows documents: the help page with its Windows parts, and the Windows read-me with the
# line ends Notepad expects (cmake/windows-docs.py).
set(win_docs ${PROJECT_BINARY_DIR}/docs)
set(win_doc_sources ${PROJECT_SOURCE_DIR}/resources/help/quor31.html
  ${PROJECT_SOURCE_DIR}/resources/windows/help.html ${PROJECT_SOURCE_DIR}/resources/windows/Readme.txt)
add_custom_command(OUTPUT ${win_docs}/quor31.html ${win_docs}/Readme.txt
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/windows-docs.py ${win_doc_sources}
          ${win_docs}
  DEPENDS ${win_doc_sources} ${PROJECT_SOURCE_DIR}/cmake/windows-docs.py VERBATIM)
add_custom_target(win_docs DEPENDS ${win_docs}/quor31.html ${win_docs}/Readme.txt)

# The distribution folder, as the installer expects to be run from: the saver under its
# distribution name, the program the Start-Menu link starts, the help page and the read-me.
set(win_dist ${PROJECT_BINARY_DIR}/dist)
add_custom_target(win_dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${win_dist}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:installer> ${win_dist}/installer.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quor31> "${win_dist}/Quorvane 3,1.scr"
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quor31> ${win_dist}/Quor31.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${win_docs}/quor31.html ${win_docs}/Readme.txt ${win_dist}
  # The debugging information stays in the build folder's programs.
  COMMAND ${CMAKE_STRIP} ${win_dist}/installer.exe "${win_dist}/Quorvane 3,1.scr"
          ${win_dist}/Quor31.exe
  DEPENDS Quor31 installer win_docs VERBATIM)
# The help page beside the program in the build folder too, as the distribution has it.
add_custom_command(TARGET win_docs POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${win_docs}/quor31.html ${PROJECT_BINARY_DIR}/quor31.html
  VERBATIM)

enable_testing()
add_subdirectory(tests/win32)
