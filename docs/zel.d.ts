/**
 * TypeScript declarations of the Ostrelle shell's bridge object `zel` and of the page functions
 * the shell calls, for the service's web developers. The reference is bridge.md beside this file;
 * the comments here follow it.
 *
 * Use: list this file in a tsconfig.json's "files", or start a script with
 * `/// <reference path="zel.d.ts" />`; in plain JavaScript add `// @ts-check` (or run
 * `tsc --allowJs --checkJs --noEmit zel.d.ts page.js`).
 *
 * Calls are synchronous: the page waits until the method returns, including any dialog it shows.
 * Arguments are positional; a call whose arguments fit no form of the method throws a script
 * error before the shell runs anything. Missing arguments with defaults take the defaults given
 * below. No method reports errors to the page: failures show as an empty string, `false`, or
 * nothing.
 */

/** The bridge: the shell's main window, placed on `window` of trusted main-window documents. */
interface Zel {
    /**
     * Runs `js` in the shell's stand-alone script engine, shared by the whole run. There the
     * global `app` is the main window with the same methods as `zel`, and every `app.js(` in
     * the text is rewritten to `app.js(HANDLE,` naming the calling view. A syntax error or an
     * uncaught error shows the box titled "Ostrelle"; the call returns when it is dismissed.
     * @param js script text
     */
    eval(js: string): void;

    /**
     * The request signature of `text`: md5hex(md5hex(text + innerSalt) + outerSalt), 32
     * lowercase hexadecimal digits, with the salts of `[secrets]` in zel_config.
     * @param text the text to sign
     */
    mi(text: string): string;

    /** Loads the configured start page (`[zel] index`, read afresh) into the main window. */
    loadmainPage(): void;

    /**
     * Writes `s` to the shell's debug log (category `ostrelle.view`), between double quotes.
     * @param s text
     */
    output(s: string): void;

    /**
     * Opens `url` with the desktop's default handler (the system browser for http). Only
     * `http`, `https` and `mailto` are opened; other schemes are dropped with a warning, and so
     * is an address longer than 2 MiB (2 097 152 characters).
     * @param url URL text
     */
    openurl(url: string): void;

    /**
     * The value of the first cookie named `name` (exact, case-sensitive) that the shell would
     * send to `url`; an empty string when there is none.
     * @param url URL
     * @param name cookie name
     */
    getcookie(url: string, name: string): string;

    /**
     * Stores the cookies in Set-Cookie syntax (several separated by line breaks, with
     * attributes) as if `url` had set them.
     * @param url URL
     * @param cookies Set-Cookie text
     * @returns `true` when at least one was stored
     */
    setcookie(url: string, cookies: string): boolean;

    /**
     * Removes cookies: with both empty every cookie (result `false`); with only `name` every
     * cookie of that name; with only `url` every cookie the shell would send to `url`; with
     * both the last cookie named `name` that the shell would send to `url`.
     * @param url URL, or empty
     * @param name cookie name; default "" (every cookie for `url`)
     * @returns `true` when at least one was removed
     */
    deletecookie(url: string, name?: string): boolean;

    /**
     * The main window's later requests send this User-Agent (an empty text sends an empty
     * one); sub windows keep theirs.
     * @param useragent text
     */
    setagent(useragent: string): void;

    /**
     * Adds (`true`) or removes (`false`) a URL scheme from the engine's local schemes, for
     * every window; logs "switchlocal true/false".
     * @param scheme URL scheme
     * @param open add or remove
     */
    switchlocal(scheme: string, open: boolean): void;

    /**
     * A tray balloon without callback: clicking it brings the main window back.
     * @param title balloon title
     * @param msg balloon text
     */
    showtip(title: string, msg: string): void;

    /**
     * Copies the page's current selection to the clipboard (as Ctrl+C), done when it returns: a
     * paste() right after it in the same script pastes the copy.
     */
    copy(): void;

    /** Pastes the clipboard into the focused editable element (as Ctrl+V), done when it returns. */
    paste(): void;

    /**
     * Closes and destroys the sub window opened last by `newview`; its closing runs the page's
     * `closeSubWnd()`.
     */
    closeSubWnd(): void;

    /**
     * Opens a sub window with a client area of `w`×`h` at `x`,`y`; a negative `x` or `y`
     * centres it on the desktop. The load starts, then the window is shown. An address longer
     * than 2 MiB (2 097 152 characters) opens no window and gives one warning.
     * @param url URL
     * @param w width; default 487
     * @param h height; default 377
     * @param x left edge; default -1 (centred)
     * @param y top edge; default -1 (centred)
     */
    newview(url: string, w?: number, h?: number, x?: number, y?: number): void;

    /** Hides (does not close) the sub window opened last by `newview2`. */
    closeSubWnd2(): void;

    /**
     * As `newview`, but the window is shown before the load starts.
     * @param url URL
     * @param w width; default 487
     * @param h height; default 377
     * @param x left edge; default -1 (centred)
     * @param y top edge; default -1 (centred)
     */
    newview2(url: string, w?: number, h?: number, x?: number, y?: number): void;

    /**
     * Runs `js` in the page of the view that `handle` names (handles come from the relay);
     * an unknown handle is ignored.
     * @param handle view handle
     * @param js script text
     */
    js(handle: number, js: string): void;

    /**
     * Sets the tray icon's tooltip.
     * @param text tooltip
     */
    tp_set(text: string): void;

    /**
     * Shows a tray balloon (information icon, 10 s). Clicking it runs `callback` in this page,
     * or brings the main window back when `callback` is empty.
     * @param title balloon title
     * @param msg balloon text
     * @param callback script text; default "" (bring the main window back)
     */
    tp_show(title: string, msg: string, callback?: string): void;

    /**
     * Saves the cookies and ends the program (exit status 0), without asking `quitapp()`. On
     * QtWebKit it ends at once and the script after the call never runs; on QtWebEngine the
     * call returns first and the program ends once the script has yielded.
     */
    quit(): void;

    /**
     * Sets the tray icon's image (e.g. ":/res/zelvarion.ico"); an unreadable path gives an
     * empty image.
     * @param path file or resource path
     */
    seticon(path: string): void;

    /**
     * The shell's internal reply handler; not useful from script, which has no reply to give.
     * @param reply a network reply of the shell
     */
    handleNetworkData(reply: never): void;

    /**
     * Sets the main window's title to exactly `text` (no " v1.0").
     * @param text title
     */
    getmsg(text: string): void;

    /** Places `zel` again; the shell does this itself after every load. */
    addJavaScriptObject(): void;

    /**
     * Decrypts an encrypted script and keeps it; it runs after every later load of the main
     * window that ends on a trusted document (one that gets `zel`) or on the shell's error
     * page, and at `diaoyongjs`; never in another site's document. A text that does not decrypt, or decrypts to nothing, shows
     * the box "注入js出错，请尝试重新刷新页面" and keeps the earlier script.
     * @param cipher Base64 cipher text
     */
    sjs(cipher: string): void;

    /** Runs the kept script in the main window's page now. */
    diaoyongjs(): void;
}

/**
 * The bridge. It exists only in the main window's main frame, for documents from the start
 * page's host or a host in `[bridge] trustedHosts`; frames, sub windows, windows opened by
 * `window.open` and ordinary browsers never have it. Test with `typeof zel !== 'undefined'`;
 * with `strictNullChecks` (or `strict`) on, TypeScript asks for that test before a call.
 */
declare var zel: Zel | undefined;

/**
 * Functions the shell calls in the main window's main frame, synchronously. Define them as
 * global functions; in JavaScript type one with e.g.
 * `/** @type {ZelPageFunctions['finishRequest']} *\/` before `function finishRequest(url)`.
 */
interface ZelPageFunctions {
    /** A sub window (either kind) was closed. A missing function is harmless. */
    closeSubWnd(): void;

    /**
     * The user chose "退出" in the tray menu. `null`, `undefined`, an exception or a missing
     * function lets the program quit; any other value (e.g. `false`) keeps it running — call
     * `zel.quit()` later to end it.
     */
    quitapp(): unknown;

    /**
     * Every request of every window finished (documents, images, scripts, asynchronous and
     * synchronous XHR, cached answers, failures); `data:` and `blob:` addresses are not
     * reported, nor is anything while the main window shows the shell's error page.
     * @param url the request's URL exactly as text, with percent-encoded characters decoded
     */
    finishRequest(url: string): void;
}
