# bash completion for url-option-parse(1), installed as
# share/bash-completion/completions/url-option-parse. The options come
# from the tool's own --help, so that the two cannot differ.

_url_option_parse()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --profiles | --file | -f)
            _filedir
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'query request combined' -- "$cur"))
            return
            ;;
        --video | --audio | --profile | --path | --jobs | -j | --max-line-length | --label)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    fi
} &&
    complete -F _url_option_parse url-option-parse
