.pragma library

// The legal documents live on the maker's web site; each holds both languages, picked by the fragment.

function siteRoot(siteUrl) {
    const root = siteUrl === undefined || siteUrl === null ? "" : String(siteUrl).trim()
    return root.replace(/\/+$/, "")
}

function documentUrl(path, english, siteUrl) {
    const root = siteRoot(siteUrl)
    if (root === "")
        return ""
    return root + path + "#" + (english ? "english" : "russian")
}

function privacyPolicyUrl(english, siteUrl) {
    return documentUrl("/privacy-policy.html", english, siteUrl)
}

function termsOfUseUrl(english, siteUrl) {
    return documentUrl("/terms-of-use.html", english, siteUrl)
}
