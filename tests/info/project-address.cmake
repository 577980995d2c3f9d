# Run with cmake -P: the About window's addresses made from a git remote's URL.
include(${CMAKE_CURRENT_LIST_DIR}/../../info/ProjectAddress.cmake)

function(expect url home contact)
    conwav_project_address("${url}" got_home got_contact)
    if(NOT got_home STREQUAL home OR NOT got_contact STREQUAL contact)
        message(SEND_ERROR "${url}\n  home:    '${got_home}' (expected '${home}')\n"
            "  contact: '${got_contact}' (expected '${contact}')")
    endif()
endfunction()

expect("https://github.com/owner/conwav.git"
    "https://github.com/owner/conwav" "https://github.com/owner/conwav/issues")
expect("git@github.com:owner/conwav.git"
    "https://github.com/owner/conwav" "https://github.com/owner/conwav/issues")
expect("ssh://git@github.com:22/owner/conwav/"
    "https://github.com/owner/conwav" "https://github.com/owner/conwav/issues")
# A token in the URL never reaches the window.
expect("https://user:s3cret@github.com/owner/conwav"
    "https://github.com/owner/conwav" "https://github.com/owner/conwav/issues")
expect("https://gitlab.com/group/sub/conwav.git"
    "https://gitlab.com/group/sub/conwav" "https://gitlab.com/group/sub/conwav/-/issues")
expect("https://codeberg.org/owner/conwav"
    "https://codeberg.org/owner/conwav" "https://codeberg.org/owner/conwav/issues")
# A host whose tracker address we do not know: the repository page is the contact.
expect("https://git.example.org/conwav.git"
    "https://git.example.org/conwav" "https://git.example.org/conwav")
# Remotes that are no public web address.
expect("" "" "")
expect("/srv/git/conwav.git" "" "")
expect("file:///srv/git/conwav.git" "" "")
expect("../conwav" "" "")
expect("http://localhost/conwav" "" "")
expect("git@myserver:conwav.git" "" "")
