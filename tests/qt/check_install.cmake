cmake_minimum_required(VERSION 3.25)
# Installs the build into a scratch prefix and checks what the desktop needs:
# the programs, the icons at every size, the menu entry and the polkit action
# naming the installed program with the display kept, asking each time; and
# the manual pages and quillet-cli's bash completion.
# Arguments: -DBUILD_DIR=... -DPREFIX=... -DINSTALLED_PROGRAM=... -DICON_SIZES=16,24,...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected bin/quillet bin/quillet-cli share/icons/hicolor/scalable/apps/quillet.svg
  share/applications/quillet.desktop share/polkit-1/actions/org.quillet.pkexec.policy
  share/man/man8/quillet.8.gz share/man/man8/quillet-cli.8.gz share/bash-completion/completions/quillet-cli)
string(REPLACE "," ";" icon_sizes "${ICON_SIZES}")
if(NOT icon_sizes)
  message(FATAL_ERROR "no icon sizes given")
endif()
foreach(size ${icon_sizes})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/quillet.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ ${PREFIX}/share/polkit-1/actions/org.quillet.pkexec.policy policy)
foreach(line
    "<annotate key=\"org.freedesktop.policykit.exec.path\">${INSTALLED_PROGRAM}</annotate>"
    "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>"
    # The password each time, and only at the desktop in front of the user.
    "<allow_any>no</allow_any>" "<allow_inactive>no</allow_inactive>" "<allow_active>auth_admin</allow_active>")
  string(FIND "${policy}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "policy lacks: ${line}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/quillet.desktop desktop)
foreach(line "Exec=quillet %F" "Icon=quillet" "Type=Application")
  if(NOT line IN_LIST desktop)
    message(FATAL_ERROR "desktop entry lacks: ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
