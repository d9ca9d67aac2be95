// Keeps the library non-empty while its folder fills up; remove once a real source is here.
