/// <reference path="../docs/zel.d.ts" />
/**
 * Declarations of the stand-in for the shell's `zel` (zel-standin.js, zel-standin.mjs). The
 * `zel` it installs is the `Zel` of docs/zel.d.ts.
 */

interface ZelStandinOptions {
    /** The window that gets `zel`; default the global `window`. */
    window?: Window;
    /** The salts of `[secrets]`, as the service uses them; default empty, as the shell's. */
    innerSalt?: string;
    outerSalt?: string;
    /** The decimal `scriptKey` for `sjs`; without it every `sjs` shows the box. */
    scriptKey?: string;
    /** Inflates a zlib stream (the compressed payload of `sjs`), e.g. Node's zlib.inflateSync. */
    inflate?: (bytes: number[]) => ArrayLike<number>;
    /** The main window's title at start; default "Ostrelle v1.0". */
    title?: string;
    /** What `loadmainPage()` loads; without it the call loads nothing. */
    index?: string;
    /** Balloons as `Notification`s where the page may show them; default console lines. */
    notifications?: boolean;
    /** `false`: the relay's error box and the `sjs` box go to the log only, not to `alert`. */
    boxes?: boolean;
    /** `'latin1'` signs as a shell under a Latin-1 locale; default UTF-8. */
    encoding?: 'utf-8' | 'latin1';
    /** Where the shell's debug lines (`output`, balloons, boxes) go; default console.log. */
    log?: (line: string) => void;
    /** Where the shell's warnings go; default console.warn. */
    warn?: (line: string) => void;
    /** Opens a sub window; default window.open(url, '_blank', features). */
    open?: (url: string, features: string) => Window | null;
    /** Opens an address with the desktop (`openurl`); default window.open. */
    openurl?: (url: string) => void;
    /** Called by `zel.quit()`. */
    onQuit?: () => void;
}

interface ZelStandinCall {
    /** The name or signature called, e.g. "newview" or "newview(QString,int)". */
    member: string;
    args: unknown[];
    /** The result, when the call returned. */
    result?: unknown;
    /** The message of the Error it threw, when it threw. */
    error?: string;
}

interface ZelStandinSubWindow {
    kind: 'newview' | 'newview2';
    handle: number;
    url: string;
    width: number;
    height: number;
    x: number;
    y: number;
    window: Window | null;
}

interface ZelStandinInstance {
    readonly zel: Zel;
    /** The main window's view handle, as `zel.js` takes it. */
    readonly handle: number;
    readonly calls: ZelStandinCall[];
    readonly warnings: string[];
    readonly log: string[];
    readonly balloons: { title: string; message: string; callback: string }[];
    readonly subWindows: ZelStandinSubWindow[];
    /** The tray tooltip `tp_set` set, the icon path `seticon` set. */
    readonly tooltip: string;
    readonly icon: string;
    /** True once `zel.quit()` was called. */
    readonly quitted: boolean;
    /** Forgets calls, balloons, sub windows, the relay's names and every state a call set. */
    reset(): this;
    /** As a click on the last balloon; false when there was none. */
    clickBalloon(): boolean;
    /** Calls the page's finishRequest as the shell would for a request of `url`. */
    reportRequest(url: string): void;
    uninstall(): void;
}

interface ZelStandinModule {
    install(options?: ZelStandinOptions): ZelStandinInstance;
    reset(): void;
    uninstall(): void;
    current(): ZelStandinInstance | null;
    /** `zel.mi(text)` for the given salts. */
    signature(text: string, innerSalt: string, outerSalt: string): string;
    /** The text finishRequest receives for a requested address. */
    decodeAddress(url: string): string;
}

declare var ZelStandin: ZelStandinModule;
