# bash completion for zarvex and zarvex-unit

# Port names: the COM names, stable serial links, and the other --port forms.
_zarvex_ports() {
    local ports=(COM{1..16} tcp:// rfc2217:// usb: sim sim:)
    local link
    for link in /dev/serial/by-id/* /dev/serial/by-path/*; do
        [ -e "$link" ] && ports+=("$link")
    done
    COMPREPLY=($(compgen -W "${ports[*]}" -- "$1"))
    # A device path typed by hand.
    if [[ $1 == /* ]]; then
        COMPREPLY+=($(compgen -f -- "$1"))
    fi
}

# Scripts and release bundles (.zvb by custom; a bundle is known by its content).
_zarvex_scripts() {
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.@(sld|zvb)' -- "$1") $(compgen -d -- "$1"))
}

# Files ending in $2 (a key: key or pub), and folders.
_zarvex_keys() {
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X "!*.$2" -- "$1") $(compgen -d -- "$1"))
}

_zarvex_files() {
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$1"))
}

_zarvex() {
    local cur prev sub
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    sub=""
    [ "$COMP_CWORD" -gt 1 ] && sub=${COMP_WORDS[1]}

    local run_opts="--port -p --baud -b --settings --answer --json --transcript --events --progress
        --waits --quiet -q --no-probe --verbose -v --reconnect --results --require-signature --keep-going
        --strict --expect-loads --unit-id --junit --help -h"
    case $prev in
    --port | -p) _zarvex_ports "$cur"; return ;;
    --answer) COMPREPLY=($(compgen -W "ok cancel" -- "$cur")); return ;;
    --progress) COMPREPLY=($(compgen -W "auto bar lines none" -- "$cur")); return ;;
    --waits) COMPREPLY=($(compgen -W "fixed prompt" -- "$cur")); return ;;
    --format)
        if [ "$sub" = check ]; then
            COMPREPLY=($(compgen -W "text json" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "table csv json" -- "$cur"))
        fi
        return ;;
    --baud | -b) COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200 230400 460800 921600" -- "$cur")); return ;;
    --settings | --slots-from) _zarvex_files "$cur"; return ;;
    --json | --junit | --transcript | --events | --out | --results | --token-file) _zarvex_files "$cur"; return ;;
    --runs-root) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --listen) COMPREPLY=($(compgen -W "127.0.0.1:8717 [::1]:8717 0.0.0.0:8717" -- "$cur")); return ;;
    --require-signature | --key) _zarvex_keys "$cur" pub; return ;;
    --sign) _zarvex_keys "$cur" key; return ;;
    -o | --output) _zarvex_files "$cur"; return ;;
    --reconnect | --jobs | --since | --serial | --unit | --station | --label | --expect-loads | --unit-id) return ;;
    --slot)
        # NAME=PORT: complete the port after the '='.
        if [[ $cur == *=* ]]; then
            local name=${cur%%=*}
            _zarvex_ports "${cur#*=}"
            COMPREPLY=("${COMPREPLY[@]/#/$name=}")
        fi
        return ;;
    esac

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "run check ports station results bundle serve --headless --answer --help --version" -- "$cur"))
        return
    fi
    case $sub in
    run)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$run_opts" -- "$cur"))
        else
            _zarvex_scripts "$cur"
        fi ;;
    check)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--format --strict --settings --help" -- "$cur"))
        else
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.@(sld|ini)' -- "$cur") $(compgen -d -- "$cur"))
        fi ;;
    ports)
        COMPREPLY=($(compgen -W "--json --probe --baud --help" -- "$cur")) ;;
    station)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--slot --slots-from --jobs --out --loop --window --station $run_opts" -- "$cur"))
        else
            _zarvex_scripts "$cur"
        fi ;;
    results)
        if [ "$COMP_CWORD" -eq 2 ] && [[ $cur != -* ]]; then
            COMPREPLY=($(compgen -W "push import migrate" -- "$cur"))
        elif [ "${COMP_WORDS[2]}" = import ] && [[ $cur != -* ]]; then
            COMPREPLY=($(compgen -d -- "$cur"))
        elif [ "${COMP_WORDS[2]}" = import ]; then
            COMPREPLY=($(compgen -W "--results --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "--results --since --serial --unit --label --format --from --help" -- "$cur"))
        fi ;;
    serve)
        COMPREPLY=($(compgen -W "--results --listen --token-file --runs-root --help" -- "$cur")) ;;
    bundle)
        local action=""
        [ "$COMP_CWORD" -gt 2 ] && action=${COMP_WORDS[2]}
        if [ "$COMP_CWORD" -eq 2 ]; then
            COMPREPLY=($(compgen -W "create keygen verify --help" -- "$cur"))
        elif [[ $cur == -* ]]; then
            case $action in
            create) COMPREPLY=($(compgen -W "-o --output --settings --label --sign --help" -- "$cur")) ;;
            verify) COMPREPLY=($(compgen -W "--key --help" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
            esac
        elif [ "$action" = create ]; then
            _zarvex_scripts "$cur"
        elif [ "$action" = verify ]; then
            _zarvex_files "$cur"
        fi ;;
    *)
        COMPREPLY=($(compgen -W "--headless --answer --help --version" -- "$cur")) ;;
    esac
}
complete -F _zarvex zarvex

_zarvex_unit() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    --link | --log) _zarvex_files "$cur"; return ;;
    --echo) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
    --tcp | --listen-host | --rate | --baud | --normal-prompt | --loader-prompt | --entry | --version | --load-word | \
        --only-prompt | --close-after | --long-reply | --stall-after | --slow | --flash | --stray-prompt | --timeout | --reenumerate)
        return ;;
    esac
    COMPREPLY=($(compgen -W "--pty --link --tcp --listen-host --echo --rate --baud --normal-prompt --loader-prompt
        --entry --version --load-word --loader-mode --silent --only-prompt --close-after --long-reply
        --binary-reply --stall-after --slow --flash --stray-prompt --reenumerate --log --exit-after-image --timeout --help" -- "$cur"))
}
complete -F _zarvex_unit zarvex-unit
