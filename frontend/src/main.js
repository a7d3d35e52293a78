// First, so that the logo loads and decodes while the rest of the script runs.
import './logo'
import 'core-js/stable'
import 'regenerator-runtime/runtime'
import './styles/roboto.scss'
import './styles/icons.scss'
import './styles/vuetify.scss'
import Vue from 'vue'
import vuetify from './vuetify'
import App from './App.vue'

new Vue({ vuetify, render: (h) => h(App) }).$mount('#app')
