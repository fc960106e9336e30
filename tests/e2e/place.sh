# Sourced by the scripts that lay out a module's TB/ folder.  The FIFOs it
# makes are listed in placed_fifos for the caller to remove: one left
# behind would stall the next copy made there.
placed_fifos=()
place() { # place SOURCE|none|directory|fifo TARGET
    rm -rf "$2"
    case $1 in
        none) ;;
        directory) mkdir "$2" ;;
        fifo) mkfifo "$2"; placed_fifos+=("$2") ;;
        *) cp "$1" "$2" ;;
    esac
}
