"""Command-line options shared by the bench scripts."""


def take_option(args, name, default, convert=str):
    """Removes `name VALUE` from the list args and returns VALUE converted, else default."""
    if name not in args:
        return default
    i = args.index(name)
    value = convert(args[i + 1])
    del args[i:i + 2]
    return value
