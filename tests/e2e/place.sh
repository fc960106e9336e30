# Sourced by the scripts that lay out a module's TB/ folder.
place() { # place SOURCE|none|directory TARGET
    rm -rf "$2"
    case $1 in
        none) ;;
        directory) mkdir "$2" ;;
        *) cp "$1" "$2" ;;
    esac
}
