# Run by `cmake --install` and cpack (install(SCRIPT) in tools/CMakeLists.txt, after
# OSTREL_ZSH_COMPLETION and OSTREL_FISH_COMPLETION are set): installs the zsh and fish
# completions where those shells look for them with the prefix being installed to.
#
#   prefix      zsh                                    fish
#   /usr        /usr/share/zsh/vendor-completions      /usr/share/fish/vendor_completions.d
#   /usr/local  /usr/local/share/zsh/site-functions    /etc/fish/completions
#   any other   PREFIX/share/zsh/site-functions        PREFIX/share/fish/vendor_completions.d
#
# Debian's zsh searches vendor-completions under /usr and site-functions under /usr/local. fish
# searches vendor_completions.d under /usr/share and under each directory of XDG_DATA_DIRS
# (unset on a plain Debian system) and under XDG_DATA_HOME (~/.local/share), and the
# administrator's /etc/fish/completions; nothing under /usr/local by itself. Under the prefix
# $HOME/.local fish finds its completion as it is; under any other prefix a shell finds its
# completion once the prefix's share directory is in zsh's fpath or fish's XDG_DATA_DIRS.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(zsh_dir "${prefix}/share/zsh/vendor-completions")
  set(fish_dir "${prefix}/share/fish/vendor_completions.d")
elseif(prefix STREQUAL "/usr/local")
  set(zsh_dir "${prefix}/share/zsh/site-functions")
  set(fish_dir "/etc/fish/completions")
else()
  set(zsh_dir "${prefix}/share/zsh/site-functions")
  set(fish_dir "${prefix}/share/fish/vendor_completions.d")
endif()
# file(INSTALL) puts DESTDIR in front, as install(FILES) does.
file(INSTALL "${OSTREL_ZSH_COMPLETION}" DESTINATION "${zsh_dir}")
file(INSTALL "${OSTREL_FISH_COMPLETION}" DESTINATION "${fish_dir}")
