"""A module's resources as pefile reads them."""
import pefile


def resources_in(image: pefile.PE) -> dict:
    """{(type, name): (language, bytes)} for every resource; a resource in two languages fails the test."""
    found = {}
    for rtype in image.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in rtype.directory.entries:
            key = (rtype.id, str(name.name) if name.name is not None else name.id)
            for language in name.directory.entries:
                entry = language.data.struct
                assert key not in found, f"resource {key} appears in more than one language"
                found[key] = (language.id, image.get_data(entry.OffsetToData, entry.Size))
    return found
