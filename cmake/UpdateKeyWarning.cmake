# The warning a release for players gets when its deployment file names no
# update key: such a launcher installs whatever its update host (or anyone
# answering for it on the network) serves.

# Sets `out` to the warning for a build of `build_type` with the deployment
# file `deploy_env` (may be empty or missing), or to "" when none is due.
function(corvane_update_key_warning build_type deploy_env out)
  set(text "")
  if(build_type STREQUAL "Release")
    set(key "")
    if(deploy_env AND EXISTS "${deploy_env}")
      file(STRINGS "${deploy_env}" lines REGEX "^[ \t]*UPDATE_PUBLIC_KEY[ \t]*=")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^=]*=[ \t\"']*([^ \t\"']*).*$" "\\1" value "${line}")
        if(value)
          set(key "${value}")
        endif()
      endforeach()
    endif()
    if(NOT key)
      string(CONCAT text
        "corvane-launcher is built without UPDATE_PUBLIC_KEY in CORVANE_DEPLOY_ENV: the update "
        "host's files are installed unchecked, so whoever controls the host, or answers for it on "
        "a plain-HTTP connection, chooses the game executable that PLAY runs. Make a signing key "
        "with `corvane-publish --new-key`, publish with `--sign-key` and put the printed public key "
        "in the deployment file as UPDATE_PUBLIC_KEY (see the README's operator's guide).")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
