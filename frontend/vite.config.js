// Builds the page into exactly three files, which the launcher embeds:
// dist/app.js and dist/app.css, and dist/first-frame.html, the page's first
// frame as plain markup for the start document. The shell evaluates the
// script as a string, so it is a classic script (IIFE) that loads nothing at
// run time: the logo and the icon font are inlined as data URLs.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import compat from 'core-js-compat'
import { defineConfig } from 'vite'
import { createVuePlugin } from 'vite-plugin-vue2'

// The oldest engine the page runs in: the launcher runs on macOS 10.15 and
// later, whose web view has the engine of Safari 13 or newer. WebKitGTK on
// Linux is newer than that. The page's syntax and polyfills are made for it.
const oldestEngine = { safari: '13' }

// `import 'core-js/stable'` brings in only the polyfills that the oldest
// engine needs, as `core-js-compat` lists them; the others would each be
// evaluated at every start to find the feature already there.
function coreJsFor(targets) {
  const { list } = compat({ modules: 'core-js/stable', targets })
  const id = '\0core-js/stable'
  return {
    name: 'core-js-for-engine',
    enforce: 'pre',
    resolveId: (source) => (source === 'core-js/stable' ? id : null),
    load: (loaded) =>
      loaded === id ? list.map((name) => `import 'core-js/modules/${name}.js'\n`).join('') : null,
  }
}

// The first frame with the logo put in as the same data URL as the page
// script's, so that the picture the engine decodes for it serves the page too.
function firstFrame() {
  const source = (path) => fileURLToPath(new URL(path, import.meta.url))
  return {
    name: 'first-frame',
    generateBundle() {
      const logo = 'data:image/png;base64,' + readFileSync(source('src/assets/logo.png')).toString('base64')
      const markup = readFileSync(source('src/first-frame/first-frame.html'), 'utf8')
      if (!markup.includes('%LOGO%')) this.error('first-frame.html has no place for the logo')
      this.emitFile({
        type: 'asset',
        fileName: 'first-frame.html',
        source: markup.replace(/^<!--[\s\S]*?-->\n/, '').replaceAll('%LOGO%', logo),
      })
    },
  }
}

export default defineConfig({
  plugins: [coreJsFor(oldestEngine), createVuePlugin(), firstFrame()],
  resolve: {
    // Vuetify's default preset imports its whole global style sheet; the
    // page's own cut of it (src/styles/vuetify.scss) stands in for it.
    alias: [
      {
        find: /^.*\/src\/styles\/main\.sass$/,
        replacement: fileURLToPath(new URL('src/styles/vuetify.scss', import.meta.url)),
      },
    ],
  },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  logLevel: 'warn',
  build: {
    target: Object.entries(oldestEngine).map(([name, version]) => name + version),
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    reportCompressedSize: false,
    lib: {
      entry: 'src/main.js',
      name: 'zentivarolloPage',
      formats: ['iife'],
      fileName: () => 'app.js',
    },
    rollupOptions: {
      output: { assetFileNames: 'app.css', inlineDynamicImports: true },
    },
  },
})
